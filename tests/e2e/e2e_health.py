#!/usr/bin/env python3
# End-to-end: the health line on the notify socket after every poll, what is
# wrong leading it, progress while a poll hangs, a manager that stops reading
# it, and the system-log lines when the poller falls behind its cycle and
# catches up.
import http.client
import os
import re
import socket
import subprocess

from harness import DB_PASSWORD, STOP_SIGNAL, Service, ServiceTest, TcpProxy, main, wait_until
from harness import address_candidates

NUMBER = r"[0-9]+\.[0-9]"
WHEN = r"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"


class Manager:
    """Stands in for the service manager: the notify socket and every message."""

    def __init__(self, test):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        test.addCleanup(self.sock.close)
        self.path = os.path.join(test.work, "notify-%d.sock" % id(self))
        self.sock.bind(self.path)
        self.sock.settimeout(0.2)
        self.messages = []

    def env(self):
        return dict(os.environ, NOTIFY_SOCKET=self.path)

    def receive(self):
        try:
            self.messages.append(self.sock.recv(4096).decode())
        except socket.timeout:
            pass

    def statuses(self):
        return [m[len("STATUS="):] for m in self.messages if m.startswith("STATUS=")]

    def wait_status(self, pattern, timeout, what):
        def seen():
            self.receive()
            return next((s for s in self.statuses() if re.search(pattern, s)), None)

        return wait_until(seen, timeout, what, 0)


class Health(ServiceTest):

    def test_status_after_every_poll_names_counts_first_failure_and_timing(self):
        el = self.start_elements({
            "A": {"community": "public", "ports": {"1": 1, "2": 2}},
            "S": {"community": "public", "silent": True},
        })
        self.inv.config(cycle=1, timeout_ms=300)
        self.inv.element("NE-A", "A", el.addresses["A"], ports="1,2")
        self.inv.element("NE-S", "S", el.addresses["S"], ports="1,2,3")
        manager = Manager(self)
        self.start_service(args=(), env=manager.env())

        def two_health_lines():
            manager.receive()
            return len([s for s in manager.statuses() if s.startswith("cycle ")]) >= 2

        wait_until(two_health_lines, 60, "two health lines", 0)
        health = [s for s in manager.statuses() if s.startswith("cycle ")]
        first = "cycle 1: 2 elements, 5 ports, 3 failed (S %s no reply), poll @ s (cycle 1 s), last complete poll ~"
        self.assertRegex(health[0], "^" + re.escape(first % el.addresses["S"])
                         .replace("@", NUMBER).replace(re.escape("~"), WHEN) + "$")
        second = ("cycle 2: 2 elements, 5 ports, 3 failed (S %s no reply), poll @ s, period @ s (cycle 1 s), "
                  "last complete poll ~" % el.addresses["S"])
        self.assertRegex(health[1], "^" + re.escape(second).replace("@", NUMBER).replace(re.escape("~"), WHEN) + "$")
        # Three silent ports at 0.3 s: the poll takes about a second and the
        # period that plus the cycle's one-second wait.
        poll, period = (float(v) for v in re.findall(NUMBER, health[1].split("poll ")[1])[:2])
        self.assertGreaterEqual(poll, 0.8)
        self.assertGreaterEqual(period, poll + 0.9)
        self.assertIn("WATCHDOG=1", manager.messages)

    def test_what_is_wrong_leads_the_status_line(self):
        self.inv.config(cycle=1, timeout_ms=300)
        # Refused connects: an address that nothing listens on any more.
        closed = TcpProxy(address_candidates(), "127.0.0.1")
        closed.stop()
        inventory_with_one_element = lambda: self.inv.element("NE-0001", "N", "127.0.0.1", ports="1")
        cases = [
            ("database unreachable", closed.address, None, None,
             r"^database unreachable since %s \(\S+ on %s:3306 as tresk: .+\); cycle 1: 0 elements, "
             r"0 ports, 0 failed, poll %s s \(cycle 60 s\), no complete poll yet$"
             % (WHEN, re.escape(closed.address), NUMBER)),
            ("no elements", None, None, None,
             r"^the inventory lists no elements; cycle 1: 0 elements, 0 ports, 0 failed, "
             r"poll %s s \(cycle 1 s\), last complete poll %s$" % (NUMBER, WHEN)),
            # FNV-1a of NE-0001 is 777313376, in part 2 of 3.
            ("not in this part", None, "POLL_PARTITION=0/3", inventory_with_one_element,
             r"^none of the 1 inventory rows is in this instance's part 0/3; cycle 1: 0 elements, "),
        ]
        for name, db_host, setup, prepare, expected in cases:
            with self.subTest(name):
                if prepare:
                    prepare()
                work = os.path.join(self.work, name.replace(" ", "-"))
                os.makedirs(work)
                service = Service(work, self.scratch.name, **({"db_host": db_host} if db_host else {}))
                if setup:
                    with open(os.path.join(service.dir, "setup.ini"), "w", newline="") as f:
                        f.write("[SERVICE]\r\n%s\r\n" % setup)
                manager = Manager(self)
                self.addCleanup(service.stop)
                service.start(args=(), env=manager.env())
                manager.wait_status(expected, 30, name)
                self.assertFalse([m for m in manager.messages if DB_PASSWORD in m])
                self.assertEqual(service.stop(), 0)

    def test_progress_is_shown_while_a_statement_hangs(self):
        el = self.start_elements({"A": {"community": "public", "ports": {"1": 1}}})
        self.inv.config(cycle=1, timeout_ms=300)
        self.inv.element("NE-A", "A", el.addresses["A"], ports="1")
        manager = Manager(self)
        self.start_service(args=(), env=manager.env())
        manager.wait_status(r"^cycle 1: ", 60, "the first poll's line")

        # Another session holds the state table, so the next poll's read of
        # the stored state waits inside the server.
        lock = subprocess.Popen(
            ["mariadb", "--defaults-extra-file=" + self.db.defaults, self.db.database, "-e",
             "LOCK TABLES TB_SNMP_PORT_INFO WRITE; DO SLEEP(6); UNLOCK TABLES;"])
        self.addCleanup(lock.wait, 30)
        progress = r"^poll ([0-9]+) under way: element 1 of 1, [01] ports, ([0-9]+) s so far, last complete poll %s$" % WHEN

        def progress_seconds():
            return {tuple(re.match(progress, s).groups()) for s in manager.statuses() if re.match(progress, s)}

        def two_progress_lines():
            manager.receive()
            return len(progress_seconds()) >= 2

        wait_until(two_progress_lines, 30, "two progress lines of one hanging poll", 0)
        polls = {p for p, _ in progress_seconds()}
        self.assertEqual(len(polls), 1, manager.statuses())
        lock.wait(30)
        manager.wait_status(r"^cycle %d: 1 elements, 1 ports, 0 failed, poll %s s, period " % (int(polls.pop()), NUMBER),
                            30, "the hung poll's line once it ended")
        self.stop_service()

    def test_a_manager_that_stops_reading_holds_up_neither_the_polls_nor_a_stop(self):
        el = self.start_elements({
            "A": {"community": "public", "ports": {"1": 1}},
            "S": {"community": "public", "silent": True},
        })
        timeout_s = 3
        self.inv.config(cycle=1, timeout_ms=timeout_s * 1000)
        self.inv.element("NE-A", "A", el.addresses["A"], ports="1")
        self.inv.element("NE-S", "S", el.addresses["S"], ports="1")
        manager = Manager(self)  # never reads until told to below
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            metrics_port = s.getsockname()[1]
        self.service = Service(self.work, self.scratch.name)
        self.addCleanup(self._stop_service)
        with open(os.path.join(self.service.dir, "setup.ini"), "w", newline="") as f:
            f.write("[SERVICE]\r\nMETRICS_LISTEN=127.0.0.1:%d\r\n" % metrics_port)
        self.service.start(args=(), env=manager.env())
        svc = self.service

        probe = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(probe.close)

        def queue_full():
            try:
                probe.sendto(b"probe", socket.MSG_DONTWAIT, manager.path)
            except BlockingIOError:
                return True
            return False

        wait_until(queue_full, 60, "the manager's queue to fill", 0.2)
        polls = svc.polls()
        heartbeat = lambda: self.db.rows("SELECT DT_HEARTBEAT FROM TB_SNMP_POLLER")
        beat = heartbeat()
        svc.wait_polls(3, timeout=60)
        self.assertGreater(svc.polls(), polls + 2)
        wait_until(lambda: heartbeat() != beat, 30, "a newer heartbeat row")
        self.assertTrue(queue_full(), "the reader still does not read")

        def dropped():
            connection = http.client.HTTPConnection("127.0.0.1", metrics_port, timeout=10)
            try:
                connection.request("GET", "/metrics")
                body = connection.getresponse().read().decode()
            finally:
                connection.close()
            found = re.search(r"^tresk_service_manager_messages_dropped_total ([0-9]+)$", body, re.M)
            return found and int(found.group(1)) > 0

        wait_until(dropped, 30, "the dropped messages counted")

        # Once the manager reads again, the next messages reach it as usual.
        while True:
            try:
                manager.sock.recv(4096, socket.MSG_DONTWAIT)
            except (BlockingIOError, TimeoutError):
                break
        manager.messages = []
        manager.wait_status(r"^cycle [0-9]+: ", 60, "a health line after the drops")
        wait_until(lambda: manager.receive() or "WATCHDOG=1" in manager.messages, 30, "a watchdog ping", 0)

        # A stop while the reader is full again: a GET to the silent element
        # may be under way, and the process ends after it.
        wait_until(queue_full, 60, "the manager's queue to fill again", 0.2)
        svc.proc.send_signal(STOP_SIGNAL)
        try:
            code = svc.proc.wait(timeout_s + 2)
        except subprocess.TimeoutExpired:
            self.fail("the service did not end within one GET timeout and 2 s of the stop signal")
        self.assertEqual(code, 0)

    def test_falling_behind_and_catching_up_are_each_reported_once(self):
        el = self.start_elements({"S": {"community": "public", "silent": True}})
        # Three silent ports at 1 s: a period of about 4 s for a 1 s cycle.
        self.inv.config(cycle=1, timeout_ms=1000)
        self.inv.element("NE-S", "S", el.addresses["S"], ports="1,2,3")
        svc = self.start_service()
        output = lambda: open(svc.output, encoding="utf-8", errors="replace").read()
        behind = "The poller falls behind its cycle: cycle "
        again = "The poller keeps its cycle again: cycle "
        wait_until(lambda: behind in output(), 60, "the falling-behind report")
        svc.wait_polls(2, timeout=60)
        self.assertEqual(output().count(behind), 1, output())
        self.assertEqual(output().count(again), 0, output())

        el.set("S", silent=False, ports={"1": 1, "2": 1, "3": 1})
        wait_until(lambda: again in output(), 60, "the catching-up report")
        svc.wait_polls(3, timeout=60)
        self.assertEqual(output().count(behind), 1, output())
        self.assertEqual(output().count(again), 1, output())
        self.assertRegex(output(), r"falls behind its cycle: cycle 2: 1 elements, 3 ports, 3 failed "
                                   r"\(S [0-9.]+ no reply\), poll [0-9.]+ s, period [0-9.]+ s \(cycle 1 s\)")
        self.stop_service()


if __name__ == "__main__":
    main()
