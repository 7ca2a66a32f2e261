#!/usr/bin/env python3
# End-to-end: the health line after every poll on the notify socket, and the
# system-log lines when the poller falls behind its cycle and catches up.
import os
import re
import socket

from harness import ServiceTest, main, wait_until


class Health(ServiceTest):

    def test_status_after_every_poll_names_counts_first_failure_and_timing(self):
        el = self.start_elements({
            "A": {"community": "public", "ports": {"1": 1, "2": 2}},
            "S": {"community": "public", "silent": True},
        })
        self.inv.config(cycle=1, timeout_ms=300)
        self.inv.element("NE-A", "A", el.addresses["A"], ports="1,2")
        self.inv.element("NE-S", "S", el.addresses["S"], ports="1,2,3")
        manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(manager.close)
        path = os.path.join(self.work, "notify.sock")
        manager.bind(path)
        manager.settimeout(1)
        self.start_service(args=(), env=dict(os.environ, NOTIFY_SOCKET=path))

        messages = []

        def two_health_lines():
            try:
                messages.append(manager.recv(4096).decode())
            except socket.timeout:
                pass
            return len([m for m in messages if m.startswith("STATUS=cycle ")]) >= 2

        wait_until(two_health_lines, 60, "two health lines", 0)
        health = [m for m in messages if m.startswith("STATUS=cycle ")]
        number = r"[0-9]+\.[0-9]"
        first = "STATUS=cycle 1: 2 elements, 5 ports, 3 failed (S %s no reply), poll %s s (cycle 1 s)"
        self.assertRegex(health[0], "^" + re.escape(first % (el.addresses["S"], "@")).replace("@", number) + "$")
        second = ("STATUS=cycle 2: 2 elements, 5 ports, 3 failed (S %s no reply), poll @ s, period @ s (cycle 1 s)"
                  % el.addresses["S"])
        self.assertRegex(health[1], "^" + re.escape(second).replace("@", number) + "$")
        # Three silent ports at 0.3 s: the poll takes about a second and the
        # period that plus the cycle's one-second wait.
        poll, period = (float(v) for v in re.findall(number, health[1].split("poll ")[1])[:2])
        self.assertGreaterEqual(poll, 0.8)
        self.assertGreaterEqual(period, poll + 0.9)
        self.assertIn("WATCHDOG=1", messages)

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
