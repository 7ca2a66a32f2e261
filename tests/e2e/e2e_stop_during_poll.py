#!/usr/bin/env python3
# End-to-end: a stop that arrives while a poll waits on silent elements ends
# the poll after the port under way, in the console and under the manager.
import os
import socket
import subprocess
import threading
import time

from harness import STOP_SIGNAL, ServiceTest, main, wait_until

TIMEOUT_MS = 4000
SILENT = ["S1", "S2", "S3", "S4"]  # a whole poll: four timeouts
# Room for a loaded machine beyond the one timeout and one tick that a stop
# may take.
MARGIN_S = 2


class StopDuringPoll(ServiceTest):

    def stop_during_the_first_poll(self, args=("-CONSOLE",), env=None):
        el = self.start_elements({name: {"community": "public", "silent": True} for name in SILENT})
        self.inv.config(cycle=1, timeout_ms=TIMEOUT_MS)
        for name in SILENT:
            self.inv.element("NE-" + name, name, el.addresses[name])
        svc = self.start_service(args=args, env=env)
        wait_until(el.requests, 30, "the first request of the poll", 0.02)

        svc.proc.send_signal(STOP_SIGNAL)
        bound = TIMEOUT_MS / 1000 + 1 + MARGIN_S
        try:
            code = svc.proc.wait(bound)
        except subprocess.TimeoutExpired:
            self.fail("still running %.0f s after the stop request:\n%s" % (bound, svc.tail()))
        self.assertEqual(code, 0)

        # Every element asked was stored; those after it were not asked.
        asked = {r["element"] for r in el.requests()}
        self.assertLess(len(asked), len(SILENT), "the poll went on after the stop")
        self.assertEqual({key: value[:2] for key, value in self.inv.states().items()},
                         {("NE-" + name, "1"): ("Error", el.addresses[name]) for name in asked})
        self.assertEqual(sorted((e[0], e[3]) for e in self.inv.events()),
                         sorted(("NE-" + name, "Warning") for name in asked))
        self.assertIn("SNMPProcess stop requested, the rest of the poll is skipped[", svc.log())

    def test_sigterm_in_the_console(self):
        self.stop_during_the_first_poll()

    def test_stop_from_the_service_manager(self):
        manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(manager.close)
        path = os.path.join(self.work, "notify.sock")
        manager.bind(path)
        # Read as a manager does, all along: the poll feeds the watchdog every
        # second while it waits, more than a socket's queue holds unread.
        messages, reading = [], threading.Event()
        reading.set()

        def read():
            manager.settimeout(0.2)
            while reading.is_set():
                try:
                    messages.append(manager.recv(4096).decode())
                except socket.timeout:
                    pass

        reader = threading.Thread(target=read)
        reader.start()
        try:
            self.stop_during_the_first_poll(args=(), env=dict(os.environ, NOTIFY_SOCKET=path))
            time.sleep(0.5)
        finally:
            reading.clear()
            reader.join(10)
        self.assertIn("READY=1\nSTATUS=Running", messages)
        self.assertEqual(messages[-2:], ["STOPPING=1\nSTATUS=Stop pending", "STATUS=Stopped"])
        # While the port under way still ran, the manager was asked to wait,
        # and the watchdog was fed while the poll waited for its answer.
        self.assertIn("EXTEND_TIMEOUT_USEC=10000000", messages)
        self.assertGreaterEqual(messages.count("WATCHDOG=1"), TIMEOUT_MS // 1000 - 1)


if __name__ == "__main__":
    main()
