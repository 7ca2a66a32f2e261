#!/usr/bin/env python3
# Joins two socket addresses for bench/smoke.sh: each connection accepted on
# the first is relayed, both ways, to a new connection to the second. One
# process with a thread per direction, so that nothing it starts outlives it.
"""Connection relay.

    smoke_relay.py LISTEN TARGET     (each tcp:HOST:PORT or unix:PATH)

The relay ends on SIGTERM, when its parent goes away, or after --max-seconds
(default 600).
"""

import argparse
import os
import signal
import socket
import sys
import threading
import time


def address(text):
    kind, _, rest = text.partition(":")
    if kind == "unix" and rest:
        return socket.AF_UNIX, rest
    host, _, port = rest.rpartition(":")
    if kind == "tcp" and host and port.isdigit():
        return socket.AF_INET, (host, int(port))
    raise argparse.ArgumentTypeError("tcp:HOST:PORT or unix:PATH, not " + text)


def pump(source, sink):
    try:
        while data := source.recv(65536):
            sink.sendall(data)
    except OSError:
        pass
    # The other direction may still carry the peer's last words.
    for s, how in ((sink, socket.SHUT_WR), (source, socket.SHUT_RD)):
        try:
            s.shutdown(how)
        except OSError:
            pass


def relay(client, target):
    family, where = target
    upstream = socket.socket(family, socket.SOCK_STREAM)
    try:
        upstream.connect(where)
    except OSError as e:
        print(f"smoke_relay.py: connect {where}: {e}", file=sys.stderr)
        client.close()
        upstream.close()
        return
    back = threading.Thread(target=pump, args=(upstream, client), daemon=True)
    back.start()
    pump(client, upstream)
    back.join()
    client.close()
    upstream.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("listen", type=address)
    parser.add_argument("target", type=address)
    parser.add_argument("--max-seconds", type=float, default=600)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    family, where = args.listen
    server = socket.socket(family, socket.SOCK_STREAM)
    if family == socket.AF_INET:
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(where)
    server.listen(64)
    server.settimeout(0.2)
    parent = os.getppid()
    end = time.monotonic() + args.max_seconds
    while time.monotonic() < end and os.getppid() == parent:
        try:
            client, _ = server.accept()
        except socket.timeout:
            continue
        client.settimeout(None)
        threading.Thread(target=relay, args=(client, args.target), daemon=True).start()


if __name__ == "__main__":
    main()
