#!/usr/bin/env python3
# End-to-end: the log folder's disk is full at start and fills up again while
# the service runs. Log lines are dropped with one system-log report, polls and
# events go on, and the log resumes with whole lines once there is room again.
import ctypes
import errno
import os
import re
import subprocess
import sys

from harness import SKIP, Service, ServiceTest, main, wait_until

CLONE_NEWNS = 0x00020000
STAMP = re.compile(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}")
DROPPED = "Log lines are dropped until the log can be written again: "
AGAIN = "The log is written again; "


def enter_private_mount_namespace():
    """Mounts made from here on are seen by this process and its children
    only, and vanish with them. Returns the reason when that is not possible."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return "unshare(CLONE_NEWNS): " + os.strerror(ctypes.get_errno())
    proc = subprocess.run(["mount", "--make-rprivate", "/"], capture_output=True, timeout=30)
    if proc.returncode != 0:
        return "mount --make-rprivate /: " + proc.stderr.decode("utf-8", "replace")
    return None


def fill(folder):
    """Writes a filler file until the file system has no room left."""
    path = os.path.join(folder, "filler")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        for _ in range(100000):  # far more than the tmpfs holds
            try:
                os.write(fd, b"\0" * 4096)
            except OSError as e:
                if e.errno == errno.ENOSPC:
                    return path
                raise
    finally:
        os.close(fd)
    raise AssertionError("the tmpfs never filled up")


def down(port):
    return ("Major", "[정상 --> 장애] %s 포트가 다운되었습니다." % port)


def up(port):
    return ("Info", "[장애 --> 정상] %s 포트가 복구되었습니다." % port)


class LogDiskFull(ServiceTest):

    def test_polls_and_events_go_on_while_the_log_cannot_be_written(self):
        el = self.start_elements({"A": {"community": "public", "ports": {"1": 1, "2": 1}}})
        ip = el.addresses["A"]
        self.inv.config(cycle=1, timeout_ms=300)
        self.inv.element("NE-A", "A", ip, ports="1,2")

        self.service = svc = Service(self.work, self.scratch.name)
        log_folder = os.path.join(svc.dir, "log")
        os.makedirs(log_folder)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0755", "tresk-log", log_folder],
                       check=True, timeout=30)
        # Cleanups run last first: the service stops before the unmount.
        self.addCleanup(subprocess.run, ["umount", "-l", log_folder], timeout=30)
        self.addCleanup(self._stop_service)

        def output():
            with open(svc.output, encoding="utf-8", errors="replace") as f:
                return f.read()

        def events():
            return [e[3:] for e in self.inv.events("NE-A")]

        def polls_go_on():
            asked = len(el.requests("A"))
            wait_until(lambda: len(el.requests("A")) >= asked + 6, 30, "three more polls")
            self.assertIsNone(svc.proc.poll(), "the service ended:\n" + output())

        # -- full from the start: not one line fits, the database check still
        #    counts as connected, and the polls store states and events.
        filler = fill(log_folder)
        svc.start()
        wait_until(lambda: self.inv.states().get(("NE-A", "2")), 30, "the first states")
        el.set_ports("A", {"1": 2, "2": 1})
        wait_until(events, 30, "the event of the port change")
        self.assertEqual(events(), [down("1")])
        self.assertEqual(self.inv.states()[("NE-A", "1")][0], "2")
        polls_go_on()
        self.assertEqual(svc.log(), "")
        self.assertEqual(output().count(DROPPED), 1, output())
        self.assertIn(DROPPED + 'Cannot create file "%s/Tresk_SNMP_Log/' % log_folder, output())
        self.assertIn("No space left on device", output())

        # -- room again: whole lines resume, and the system log says so once.
        os.remove(filler)
        svc.wait_polls(2)
        self.assertEqual(output().count(AGAIN), 1, output())
        self.assertEqual(output().count(DROPPED), 1, output())

        # -- full again in the middle of the hour's file.
        filler = fill(log_folder)
        wait_until(lambda: output().count(DROPPED) >= 2, 30, "the report of the dropped log lines")
        # "create" only when the hour changed just then.
        refused = r'Cannot (open|create) file "%s/Tresk_SNMP_Log/[^"]*"\. No space left'
        self.assertRegex(output().split(AGAIN)[1], refused % re.escape(log_folder))
        el.set_ports("A", {"1": 1, "2": 1})
        wait_until(lambda: len(events()) == 2, 30, "the event of the recovery")
        self.assertEqual(events(), [down("1"), up("1")])
        polls_go_on()

        os.remove(filler)
        svc.wait_polls(2)
        self.assertNotIn("Service failed", output())
        # A line cut short by the full disk was taken back: no line holds the
        # start of another.
        for line in svc.log_lines():
            whole = line in ("", "  ") or (STAMP.match(line) and len(STAMP.findall(line)) == 1)
            self.assertTrue(whole, repr(line))
        self.stop_service()


if __name__ == "__main__":
    reason = enter_private_mount_namespace()
    if reason:
        print("SKIP: no private mount namespace (%s)" % reason)
        sys.exit(SKIP)
    main()
