#!/usr/bin/env python3
# Scripted SNMP network elements for tests and the demo: each element answers
# SNMP GETs of ifOperStatus on its own loopback address, UDP port 161.
"""Scripted SNMP elements.

One process hosts any number of elements. The state file (JSON) says what they
answer and may be replaced at any time (write a new file and rename it over the
old one); every request is answered from the state file as it is at that moment:

    {"elements": {
        "ne1": {"community": "public",
                "ports": {"1": 1, "1000003": 2, "5": "nosuch"},
                "silent": false,
                "delay_ms": 0,
                "drop_rate": 0.0}}}

"ports" maps interface indexes to the ifOperStatus value that the element
reports; an index that is not listed, or "nosuch", gets a noSuchName error.
A request with another community, to a silent element or to an element that
the state file no longer lists gets no answer at all. "drop_rate" (0 to 1) is
the share of its requests that an element drops at random, as a lossy link or
a busy agent would; --seed makes the draw repeatable.

At start every element named in the state file is bound to the first free
address of --range (a busy address is skipped), and --ready receives the JSON
map {name: address} once all are bound. --record, when given, receives one
JSON line per request: {"element", "address", "community", "oid",
"request_id", "answered", "values", "dropped", "time"} (the request-id's
octets in hex, so that the tries of one GET show; the values sent back, null
for noSuchName; the system's monotonic clock in seconds, which a test's
time.monotonic() reads too).
--encoding names the code page the communities are compared in, as an element
configured on a system of that code page holds them (UTF-8 unless given).
The process ends on SIGTERM/SIGINT, when its parent goes away, or after
--max-seconds.
"""

import argparse
import ipaddress
import json
import os
import random
import selectors
import signal
import socket
import sys
import time

# The BER helpers are shared with the other scripted element: the script runs
# by path, so their folder goes on the import path.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from ber import decode_int, decode_oid, encode_int, read_tlv, tlv  # noqa: E402

IF_OPER_STATUS = "1.3.6.1.2.1.2.2.1.8"


# --- a GetRequest and its response ---------------------------------------

def parse_get(data):
    """(version, community, pdu_tag, raw request-id TLV, [(oid text, raw oid TLV)])."""
    tag, start, end = read_tlv(data, 0)
    if tag != 0x30:
        raise ValueError("not a sequence")
    tag, vs, ve = read_tlv(data, start)
    version = decode_int(data[vs:ve])
    tag, cs, ce = read_tlv(data, ve)
    community = bytes(data[cs:ce])
    pdu_tag, ps, pe = read_tlv(data, ce)
    _, rs, re_ = read_tlv(data, ps)
    request_id = bytes(data[ps:re_])
    _, _, ee = read_tlv(data, re_)          # error-status
    _, _, ie = read_tlv(data, ee)           # error-index
    _, ls, le = read_tlv(data, ie)          # varbind list
    bindings = []
    pos = ls
    while pos < le:
        _, bs, be = read_tlv(data, pos)
        _, os_, oe = read_tlv(data, bs)
        bindings.append((decode_oid(data[os_:oe]), bytes(data[bs:oe])))
        pos = be
    return version, community, pdu_tag, request_id, bindings


def build_response(version, community, request_id, bindings, values):
    """values: per binding an int, or None for noSuchName."""
    error_status, error_index, encoded = 0, 0, []
    for i, ((_, raw_oid), value) in enumerate(zip(bindings, values)):
        if value is None:
            if version == 0:
                if not error_status:
                    error_status, error_index = 2, i + 1
                body = raw_oid + b"\x05\x00"
            else:
                body = raw_oid + b"\x81\x00"  # noSuchInstance
        else:
            body = raw_oid + encode_int(value)
        encoded.append(tlv(0x30, body))
    pdu = request_id + encode_int(error_status) + encode_int(error_index) + tlv(0x30, b"".join(encoded))
    return tlv(0x30, encode_int(version) + tlv(0x04, community) + tlv(0xA2, pdu))


# --- the element host -----------------------------------------------------

class StateFile:
    def __init__(self, path):
        self.path = path
        self.key = None
        self.elements = {}

    def refresh(self):
        try:
            st = os.stat(self.path)
        except FileNotFoundError:
            return
        key = (st.st_ino, st.st_mtime_ns, st.st_size)
        if key == self.key:
            return
        try:
            with open(self.path, encoding="utf-8") as f:
                self.elements = json.load(f).get("elements", {})
            self.key = key
        except (OSError, ValueError):
            pass  # half-written file: keep the old states, read it again next time


def address_range(text):
    first, _, last = text.partition("-")
    a, b = int(ipaddress.IPv4Address(first)), int(ipaddress.IPv4Address(last or first))
    return [str(ipaddress.IPv4Address(n)) for n in range(a, b + 1)]


def bind_elements(names, candidates, port):
    sockets, addresses = {}, {}
    free = iter(candidates)
    for name in names:
        for address in free:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                s.bind((address, port))
            except OSError:
                s.close()
                continue
            sockets[name], addresses[name] = s, address
            break
        else:
            raise SystemExit("no free address left for element %s" % name)
    return sockets, addresses


def write_json_atomically(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f)
    os.replace(tmp, path)


def answer(states, name, data, record, address, encoding="utf-8", draw=random.random):
    try:
        version, community, pdu_tag, request_id, bindings = parse_get(data)
    except (ValueError, IndexError):
        return None
    element = states.elements.get(name)
    oids = [oid for oid, _ in bindings]
    ok = (element is not None and not element.get("silent", False) and pdu_tag == 0xA0
          and community == element.get("community", "public").encode(encoding))
    dropped = ok and draw() < float(element.get("drop_rate", 0))
    ok = ok and not dropped
    values = []
    if ok:
        ports = element.get("ports", {})
        for oid in oids:
            value = None
            if oid.startswith(IF_OPER_STATUS + "."):
                v = ports.get(oid[len(IF_OPER_STATUS) + 1:])
                value = v if isinstance(v, int) else None
            values.append(value)
    if record:
        record.write(json.dumps({"element": name, "address": address,
                                 "community": community.decode(encoding, "replace"),
                                 "oid": oids[0] if len(oids) == 1 else oids,
                                 "request_id": request_id.hex(),
                                 "answered": ok, "values": values, "dropped": dropped,
                                 "time": time.monotonic()},
                                ensure_ascii=False) + "\n")
        record.flush()
    if not ok:
        return None
    delay = element.get("delay_ms", 0)
    if delay:
        time.sleep(delay / 1000.0)
    return build_response(version, community, request_id, bindings, values)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--state", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--range", default="127.0.0.100-127.0.0.199")
    parser.add_argument("--port", type=int, default=161)
    parser.add_argument("--record")
    parser.add_argument("--max-seconds", type=float, default=900)
    parser.add_argument("--encoding", default="utf-8")
    parser.add_argument("--seed", type=int, help="seed of the drop_rate draws")
    args = parser.parse_args()
    draw = random.Random(args.seed).random

    states = StateFile(args.state)
    states.refresh()
    names = list(states.elements)
    sockets, addresses = bind_elements(names, address_range(args.range), args.port)

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))
    selector = selectors.DefaultSelector()
    for name, s in sockets.items():
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ, name)
    record = open(args.record, "a", encoding="utf-8") if args.record else None
    write_json_atomically(args.ready, addresses)

    parent = os.getppid()
    deadline = time.monotonic() + args.max_seconds
    while not stopping and time.monotonic() < deadline and os.getppid() == parent:
        events = selector.select(timeout=0.2)
        if events:
            states.refresh()
        for key, _ in events:
            name = key.data
            try:
                data, peer = key.fileobj.recvfrom(65535)
            except OSError:
                continue
            reply = answer(states, name, data, record, addresses[name], args.encoding, draw)
            if reply is not None:
                try:
                    key.fileobj.sendto(reply, peer)
                except OSError:
                    pass
    for s in sockets.values():
        s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
