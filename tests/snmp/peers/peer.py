#!/usr/bin/env python3
# Scripted SNMP element for the fault tests: answers version 1/2c GETs in
# one chosen way (right, late, silent, undecodable, from elsewhere, with an
# error status, answering something else...).
import argparse
import os
import socket
import sys
import time

# The BER helpers are shared with the other scripted element: the script runs
# by path, so their folder goes on the import path.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from ber import decode_int, encode_int, read_tlv, tlv  # noqa: E402


def request_fields(data):
    """Value spans (start, end) of version, community, request-id and bindings."""
    _, message, _ = read_tlv(data, 0)
    _, vs, ve = read_tlv(data, message)
    _, cs, ce = read_tlv(data, ve)
    _, pdu, _ = read_tlv(data, ce)
    _, rs, re_ = read_tlv(data, pdu)
    _, _, es = read_tlv(data, re_)  # error-status
    _, _, ie = read_tlv(data, es)  # error-index
    _, bs, be = read_tlv(data, ie)
    return (vs, ve), (cs, ce), (rs, re_), (bs, be)


def parse_request(data):
    """(version, community, request-id, raw object identifier of the first binding)."""
    (vs, ve), (cs, ce), (rs, re_), (bs, _) = request_fields(data)
    _, first, _ = read_tlv(data, bs)
    _, os_, oe = read_tlv(data, first)
    return decode_int(data[vs:ve]), bytes(data[cs:ce]), decode_int(data[rs:re_]), bytes(data[os_:oe])


def error_response(data, status):
    """The request's bindings echoed with error-status `status` at index 1."""
    (vs, ve), (cs, ce), (rs, re_), (bs, be) = request_fields(data)
    index = 0 if status in (1, 5) else 1  # tooBig and genErr name no variable
    body = tlv(0x02, bytes(data[rs:re_])) + encode_int(status) + encode_int(index)
    pdu = tlv(0xA2, body + tlv(0x30, bytes(data[bs:be])))
    return tlv(0x30, tlv(0x02, bytes(data[vs:ve])) + tlv(0x04, bytes(data[cs:ce])) + pdu)


def response(version, community, request_id, oid, value, pdu_tag=0xA2):
    binding = tlv(0x30, tlv(0x06, oid) + encode_int(value))
    pdu = tlv(pdu_tag, encode_int(request_id) + encode_int(0) + encode_int(0) + tlv(0x30, binding))
    return tlv(0x30, encode_int(version) + tlv(0x04, community) + pdu)


def other_object(oid):
    """The identifier of the neighbouring object: the last arc plus one."""
    return oid[:-1] + bytes([(oid[-1] + 1) & 0x7F])


def bind(host, port=0):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)
    sock.bind((host, port))
    return sock


def send_foreign(second, answer, client, args):
    """The answer from the other socket, --foreign-count times."""
    for n in range(max(0, min(args.foreign_count, 100000))):
        if n and args.foreign_gap_ms:
            time.sleep(args.foreign_gap_ms / 1000.0)
        second.sendto(answer, client)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--mode", default="reply")
    parser.add_argument("--second", default="", help="address of the other sender")
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--value", type=int, default=1)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=60.0)
    parser.add_argument("--foreign-count", type=int, default=1,
                        help="datagrams the other sender sends per request")
    parser.add_argument("--foreign-gap-ms", type=int, default=0,
                        help="pause between the other sender's datagrams")
    parser.add_argument("--drop-first", type=int, default=0,
                        help="requests left unanswered before the peer acts by its mode")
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
        print("ID %d" % request_id, flush=True)
        if args.drop_first > 0:
            # A request lost on the way, or dropped by a busy agent.
            args.drop_first -= 1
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
        elif args.mode == "other-object":
            sock.sendto(response(version, community, request_id, other_object(oid), args.value), client)
        elif args.mode == "late-first":
            # What a late answer to the request before looks like on a local
            # port the system gave out again: first, then the right one.
            sock.sendto(response(version, community, request_id - 1, other_object(oid), args.value + 1), client)
            time.sleep(0.05)
            sock.sendto(answer, client)
        elif args.mode == "append-arc":
            # Every answer names the asked identifier with ".1" appended: a
            # walk that follows it never leaves the subtree on its own.
            sock.sendto(response(version, community, request_id, oid + b"\x01", args.value), client)
        elif args.mode == "other-pdu":
            sock.sendto(response(version, community, request_id, oid, args.value, 0xA8), client)
        elif args.mode in ("other-address", "other-port"):
            send_foreign(second, answer, client, args)
        elif args.mode == "third-party":
            # Strangers' datagrams reach the request's local port first.
            send_foreign(second, answer, client, args)
            time.sleep(0.05)
            sock.sendto(answer, client)
    return 0


if __name__ == "__main__":
    sys.exit(main())
