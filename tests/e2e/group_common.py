# Pieces of the poller-group tests: the assignment as the service computes it,
# members started with POLL_GROUP, and elements whose flips the test records.
"""Shared by the poller-group end-to-end and chaos tests."""

import json
import os
import random
import re
import socket
import threading
import time

from harness import Service

MASK = (1 << 64) - 1


def weight(member, ident):
    """FNV-1a 64 over member id, a zero octet and element id, then the
    splitmix64 finalizer: the service's rendezvous weight."""
    h = 14695981039346656037
    for octet in member.encode("utf-8") + b"\0" + ident.encode("utf-8"):
        h = ((h ^ octet) * 1099511628211) & MASK
    h ^= h >> 30
    h = (h * 0xBF58476D1CE4E5B9) & MASK
    h ^= h >> 27
    h = (h * 0x94D049BB133111EB) & MASK
    h ^= h >> 31
    return h


def owner(ident, members):
    best = None
    for m in sorted(members):
        if best is None or weight(m, ident) > weight(best, ident):
            best = m
    return best


def spread_member_ids(count, elements, least=2):
    """Member ids (as the service writes them) under which each of `count`
    members owns at least `least` of the elements: a random draw leaves one
    member without any now and then, which a test of take-overs cannot use."""
    rng = random.Random(5)
    for _ in range(1000):
        ids = ["%032x" % rng.getrandbits(128) for _ in range(count)]
        owned = [sum(1 for e in elements if owner(e, ids) == i) for i in ids]
        if min(owned) >= least:
            return ids
    raise AssertionError("no spread of member ids found")


def down(port):
    return ("Major", "[정상 --> 장애] %s 포트가 다운되었습니다." % port)


def up(port):
    return ("Info", "[장애 --> 정상] %s 포트가 복구되었습니다." % port)


class Member(Service):
    """A service instance in a poller group, in a folder of its own (its
    member id file lives there, so a restart keeps the id)."""

    def __init__(self, workdir, database, group, failover, db_host, extra=""):
        os.makedirs(workdir, exist_ok=True)
        super().__init__(workdir, database, db_host)
        with open(os.path.join(self.dir, "setup.ini"), "w", newline="") as f:
            f.write("[SERVICE]\r\nPOLL_GROUP=%s\r\nPOLL_GROUP_FAILOVER=%s\r\n%s" % (group, failover, extra))

    def keep_member_id(self, ident):
        """The id the member finds beside its executable on its first start."""
        with open(os.path.join(self.dir, "poller_member.id"), "w", encoding="utf-8") as f:
            f.write(ident + "\n")

    def member_id(self):
        path = os.path.join(self.dir, "poller_member.id")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.readline().strip() or None

    def listed(self, since=0):
        """Elements named by the device-list lines of the whole polls that
        started after the `since`-th one (the one under way is left out:
        wait for two more polls to see one)."""
        polls = self.log().split(" ServiceExecute  ")
        names = set()
        for chunk in polls[since + 1:-1]:
            names.update(re.findall(r" >>  (\S+) >> ", chunk))
        return names

    def system_log(self):
        with open(self.output, "rb") as f:
            return f.read().decode("utf-8", "replace")


class FlipRecord:
    """Port states written to the elements' state file, with the time of each
    write: the elements' own record of what they reported and when."""

    def __init__(self, elements):
        self.el = elements
        self.history = {}  # (element, port) -> [(monotonic time, state)]
        for name, element in elements.elements.items():
            for port, state in element["ports"].items():
                self.history[(name, port)] = [(time.monotonic(), state)]

    def flip(self, name, port):
        ports = dict(self.el.elements[name]["ports"])
        state = 2 if ports[port] == 1 else 1
        ports[port] = state
        self.el.set_ports(name, ports)
        self.history[(name, port)].append((time.monotonic(), state))
        return state

    def state(self, name, port):
        return self.history[(name, port)][-1][1]

    def settled(self, minimum, until):
        """The changes an observer must see: states held at least `minimum`
        seconds (the last one up to `until`), each that differs from the
        settled state before it. A short flip and its undo may or may not be
        seen: {(element, port): [(time, state)]}."""
        result = {}
        for key, changes in self.history.items():
            current, kept = changes[0][1], []
            for i in range(1, len(changes)):
                end = changes[i + 1][0] if i + 1 < len(changes) else until
                at, state = changes[i]
                if end - at >= minimum and state != current:
                    kept.append((at, state))
                    current = state
            result[key] = kept
        return result

    def dump(self, path):
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"%s/%s" % k: v for k, v in self.history.items()}, f)


class DbLink:
    """A member's road to the database server. `delay` holds every piece the
    client sends that many seconds (a congested link). Cut, it goes dead the
    way a cable or a host without power does: once the client sends a
    statement that contains `after` (once armed), that statement still
    reaches the server, then nothing passes either way and no link is
    closed, so the server keeps the session (and its open transaction) until
    it gives up on it itself. New links are then accepted and left
    unanswered."""

    def __init__(self, listen_candidates, target, port=3306):
        self.target, self.port = target, port
        self.after = None
        self.delay = 0
        self.cut = threading.Event()
        self.held = []
        for address in listen_candidates:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((address, port))
            except OSError:
                s.close()
                continue
            s.listen(64)
            self.listener, self.address = s, address
            break
        else:
            raise AssertionError("no free address for the database link")
        threading.Thread(target=self._accept, daemon=True).start()

    def arm(self, after):
        self.after = after.encode("utf-8")

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(client)
            if self.cut.is_set():
                continue
            try:
                server = socket.create_connection((self.target, self.port), timeout=5)
                server.settimeout(None)
            except OSError:
                client.close()
                continue
            self.held.append(server)
            threading.Thread(target=self._pump, args=(client, server, True), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, False), daemon=True).start()

    def _pump(self, src, dst, upstream):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                if upstream and self.delay:
                    time.sleep(self.delay)
                if self.cut.is_set():
                    continue
                dst.sendall(data)
                if upstream and self.after and self.after in data:
                    self.cut.set()
        except OSError:
            pass
        if not self.cut.is_set():
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def heal(self):
        """Closes the links held since the cut (the server then sees the
        close at last) and lets new ones through again."""
        held, self.held = self.held, []
        self.after = None
        self.cut.clear()
        for s in held:
            try:
                s.close()
            except OSError:
                pass

    def close(self):
        """Closes every link: the server then sees the close at last."""
        self.listener.close()
        for s in self.held:
            try:
                s.close()
            except OSError:
                pass
