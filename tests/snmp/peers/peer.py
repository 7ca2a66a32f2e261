#!/usr/bin/env python3
# Scripted SNMP element for the fault tests: answers version 1/2c GETs in
# one chosen way (right, late, silent, undecodable, from elsewhere, with an
# error status...).
import argparse
import socket
import sys
import time


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + length + content


def integer(value):
    return tlv(0x02, value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big", signed=True))


def read(buf, pos):
    """One item at pos: (tag, content, next position). Enough for requests."""
    tag = buf[pos]
    n = buf[pos + 1]
    pos += 2
    if n & 0x80:
        count = n & 0x7F
        n = int.from_bytes(buf[pos:pos + count], "big")
        pos += count
    return tag, buf[pos:pos + n], pos + n


def parse_request(data):
    _, message, _ = read(data, 0)
    _, version, pos = read(message, 0)
    _, community, pos = read(message, pos)
    _, pdu, _ = read(message, pos)
    _, request_id, pos = read(pdu, 0)
    _, _, pos = read(pdu, pos)
    _, _, pos = read(pdu, pos)
    _, bindings, _ = read(pdu, pos)
    _, first, _ = read(bindings, 0)
    _, oid, _ = read(first, 0)
    return (int.from_bytes(version, "big"), community,
            int.from_bytes(request_id, "big", signed=True), oid)


def error_response(data, status):
    """The request's bindings echoed with error-status `status` at index 1."""
    _, message, _ = read(data, 0)
    _, version, pos = read(message, 0)
    _, community, pos = read(message, pos)
    _, pdu, _ = read(message, pos)
    _, request_id, pos = read(pdu, 0)
    _, _, pos = read(pdu, pos)
    _, _, pos = read(pdu, pos)
    _, bindings, _ = read(pdu, pos)
    index = 0 if status in (1, 5) else 1  # tooBig and genErr name no variable
    pdu = tlv(0xA2, tlv(0x02, request_id) + integer(status) + integer(index) + tlv(0x30, bindings))
    return tlv(0x30, tlv(0x02, version) + tlv(0x04, community) + pdu)


def response(version, community, request_id, oid, value, pdu_tag=0xA2):
    binding = tlv(0x30, tlv(0x06, oid) + integer(value))
    pdu = tlv(pdu_tag, integer(request_id) + integer(0) + integer(0) + tlv(0x30, binding))
    return tlv(0x30, integer(version) + tlv(0x04, community) + pdu)


def bind(host, port=0):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)
    sock.bind((host, port))
    return sock


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--mode", default="reply")
    parser.add_argument("--second", default="", help="address of the other sender")
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--value", type=int, default=1)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=60.0)
    args = parser.parse_args()

    try:
        sock = bind(args.host, args.port)
    except OSError as error:
        print("BUSY %s" % error, flush=True)
        return 3
    second = bind(args.second or args.host) if args.mode in ("other-address", "other-port", "third-party") else None
    print("READY %d" % sock.getsockname()[1], flush=True)
    sock.settimeout(0.5)
    deadline = time.monotonic() + args.lifetime
    while time.monotonic() < deadline:
        try:
            data, client = sock.recvfrom(65536)
        except socket.timeout:
            continue
        print("REQUEST from %s port %d" % (client[0], client[1]), flush=True)
        if args.mode == "silent":
            continue
        try:
            version, community, request_id, oid = parse_request(data)
        except (IndexError, ValueError):
            continue
        answer = response(version, community, request_id, oid, args.value)
        if args.delay_ms:
            time.sleep(args.delay_ms / 1000.0)
        if args.mode == "reply":
            sock.sendto(answer, client)
        elif args.mode == "error-status":
            sock.sendto(error_response(data, args.value), client)
        elif args.mode == "garbage":
            sock.sendto(b"\x02\x01\x00", client)
        elif args.mode == "other-id":
            sock.sendto(response(version, community, request_id + 1000, oid, args.value), client)
        elif args.mode == "other-pdu":
            sock.sendto(response(version, community, request_id, oid, args.value, 0xA8), client)
        elif args.mode in ("other-address", "other-port"):
            second.sendto(answer, client)
        elif args.mode == "third-party":
            # A stranger's datagram reaches the request's local port first.
            second.sendto(answer, client)
            time.sleep(0.05)
            sock.sendto(answer, client)
    return 0


if __name__ == "__main__":
    sys.exit(main())
