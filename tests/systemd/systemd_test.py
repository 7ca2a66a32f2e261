#!/usr/bin/env python3
# The Debian package under a real systemd: a Debian 12 container booted with
# systemd as PID 1 (no network of its own) gets the package, a MariaDB and a
# scripted element; then the status line, the watchdog, restart after a kill,
# a stop during a poll of silent ports, restarts and an upgrade that keep the
# settings and the poller member id, and a purge that leaves nothing. Fails when the container cannot boot.
import fcntl
import json
import os
import re
import secrets
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77
SOURCE = os.environ.get("TRESK_SOURCE", "")
BUILD = os.environ.get("TRESK_BUILD", "")
UNIT = "Tresk_SNMP_Service.service"
HOME = "/opt/tresk-snmp"
PACKAGE = "tresk-snmp-service"
DROP_IN = "/run/systemd/system/%s.d" % UNIT
# Shortened for the test: the packaged watchdog is 180 s.
WATCHDOG_SECONDS = 3
TIMEOUT_MS = 3000
PASSWORD = "pw-" + secrets.token_hex(8)


def run(cmd, timeout=600, check=True, **kw):
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, **kw)
    if check and proc.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(cmd), proc.returncode, proc.stdout, proc.stderr))
    return proc


def wait_until(predicate, timeout, what, interval=0.25):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out after %s s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Machine:
    """A container booted from a read-only root with a throw-away overlay."""

    def __init__(self, root, binds, log_path):
        self.name = "tresk-%s" % secrets.token_hex(4)
        self.log = open(log_path, "w", encoding="utf-8")
        cmd = ["systemd-nspawn", "-D", root, "--volatile=overlay", "-b", "--private-network",
               "--register=no", "--keep-unit", "-M", self.name, "--console=passive"]
        cmd += ["--bind-ro=%s:%s" % pair for pair in binds]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.leader = None
        try:
            self.leader = wait_until(self._leader, 60, "the container's init")
            wait_until(self._booted, 180, "the container to finish booting", 0.5)
        except BaseException:
            self.stop()
            raise

    def _leader(self):
        if self.proc.poll() is not None:
            raise AssertionError("systemd-nspawn ended with %d; see %s" % (self.proc.returncode, self.log.name))
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                children = f.read().split()
        except OSError:
            return None
        for child in children:
            with open("/proc/%s/status" % child) as f:
                status = f.read()
            if re.search(r"^NSpid:\s+\d+\s+1$", status, re.M):
                return child
        return None

    def _booted(self):
        # "offline" until the manager's socket exists; "degraded" is booted
        # with a unit failed that the test does not need.
        state = self.sh("systemctl is-system-running", check=False).stdout.strip()
        if state in ("maintenance", "stopping"):
            raise AssertionError("the container is %s; see %s" % (state, self.log.name))
        return state in ("running", "degraded")

    def sh(self, script, check=True, timeout=120, input=None):
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"}
        return run(["nsenter", "-t", self.leader, "-a", "-r", "-w", "/bin/sh", "-c", script],
                   timeout=timeout, check=check, input=input, env=env)

    def write(self, path, text):
        self.sh("cat > %s" % shlex.quote(path), input=text)

    def show(self, prop):
        return self.sh("systemctl show -p %s --value %s" % (prop, UNIT)).stdout.strip()

    def stop(self):
        if self.proc.poll() is None and self.leader:
            self.sh("systemctl poweroff --no-block", check=False)
        try:
            self.proc.wait(90 if self.leader else 0)
        except subprocess.TimeoutExpired:
            # Killing the container's init ends every process inside it.
            if self.leader:
                subprocess.run(["kill", "-KILL", self.leader], check=False)
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class UnderSystemd(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tresk-systemd-")
        cls.addClassCleanup(run, ["rm", "-rf", cls.work])
        made = run(["bash", os.path.join(SOURCE, "scripts", "systemd-root.sh")], timeout=1800)
        root = made.stdout.strip().splitlines()[-1]
        debs = os.path.join(cls.work, "debs")
        package = os.path.join(SOURCE, "scripts", "package.sh")
        run(["bash", package, "--from", BUILD, "--out", debs])
        first = [n for n in os.listdir(debs) if n.startswith(PACKAGE + "_")][0]
        cls.version = first.split("_")[1]
        cls.upgrade = cls.version + "+1"
        run(["bash", package, "--from", BUILD, "--out", debs, "--version", cls.upgrade])
        cls.m = Machine(root, [(debs, "/tresk/debs"), (SOURCE, "/tresk/src")],
                        os.path.join(cls.work, "container.log"))
        cls.addClassCleanup(cls.m.stop)
        cls.prepare()

    @classmethod
    def prepare(cls):
        m = cls.m
        m.sh("dpkg -i /tresk/debs/%s_%s_amd64.deb" % (PACKAGE, cls.version))
        m.sh("systemctl start mariadb", timeout=120)
        m.write("/root/setup.sql",
                "CREATE DATABASE cwdmtresk CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;\n"
                "CREATE USER 'tresk'@'127.0.0.1' IDENTIFIED BY '%s';\n"
                "GRANT ALL ON cwdmtresk.* TO 'tresk'@'127.0.0.1';\n"
                "USE cwdmtresk;\nSOURCE /tresk/src/db/schema.sql;\n"
                "INSERT INTO tb_alarm_configuration_info VALUES (2, %d);\n" % (PASSWORD, TIMEOUT_MS))
        m.sh("mariadb < /root/setup.sql")
        cls.set_element(silent=False)
        m.sh("systemd-run --unit=tresk-element python3 /tresk/src/tests/agents/snmp_element.py"
             " --state /root/elements.json --ready /root/elements.ready --record /root/requests.jsonl"
             " --range 127.0.0.100-127.0.0.150 --max-seconds 1800")
        ready = wait_until(lambda: m.sh("cat /root/elements.ready", check=False).stdout, 30, "the element")
        address = json.loads(ready)["A"]
        m.sh("mariadb cwdmtresk", input="INSERT INTO TB_MGOBJ_INFO VALUES ('NE-A', 'A', 'ROOT', 'Y', '0008');"
             "INSERT INTO TB_MGMACHINE_INFO VALUES ('NE-A', '%s', NULL);"
             "INSERT INTO TB_SNMPMACHINE_INFO VALUES ('NE-A', 'public', '1,2', NULL, NULL);" % address)
        m.write(HOME + "/config.ini", "[DBCONF]\nDBSERVERIP=127.0.0.1\nDBSERVERNAME=cwdmtresk\n"
                "DBSERVERLOGINID=tresk\nDBSERVERLOGINPW=%s\n" % PASSWORD)
        # A watchdog short enough to wait for; the rest is the packaged unit.
        m.sh("mkdir -p %s" % DROP_IN)
        m.write(DROP_IN + "/test.conf", "[Service]\nWatchdogSec=%ds\nTimeoutAbortSec=5s\n" % WATCHDOG_SECONDS)
        m.sh("systemctl daemon-reload")

    @classmethod
    def set_element(cls, silent):
        state = {"elements": {"A": {"community": "public", "silent": silent, "ports": {"1": 1, "2": 2}}}}
        cls.m.write("/root/elements.tmp", json.dumps(state))
        cls.m.sh("mv /root/elements.tmp /root/elements.json")

    def polled(self, since_pid=None):
        """Waits until the running service (another process than since_pid)
        reports a complete poll of both ports; returns its process id."""
        def done():
            pid = self.m.show("MainPID")
            if pid in ("0", since_pid) or self.m.show("ActiveState") != "active":
                return None
            return pid if re.search(r"1 elements, 2 ports, 0 failed", self.m.show("StatusText")) else None
        return wait_until(done, 60, "a complete poll", 0.5)

    def start_afresh(self):
        # The test starts the unit more often than its start limit allows.
        self.m.sh("systemctl reset-failed %s; systemctl restart %s" % (UNIT, UNIT), check=False)
        return self.polled()

    def test_1_status_line_after_the_first_poll(self):
        self.m.sh("systemctl start " + UNIT)
        self.polled()
        status = self.m.sh("systemctl status --no-pager " + UNIT, check=False).stdout
        self.assertRegex(status, r"Status: \"cycle \d+: 1 elements, 2 ports, 0 failed")
        rows = self.m.sh("mariadb -N cwdmtresk -e 'SELECT NO_PORT, NO_STATE FROM TB_SNMP_PORT_INFO ORDER BY NO_PORT'")
        self.assertEqual(rows.stdout.split("\n")[:2], ["1\t1", "2\t2"])
        journal = self.m.sh("journalctl --no-pager -o cat -u " + UNIT).stdout
        self.assertNotIn(PASSWORD, journal)
        # The hourly log and its folders belong to the operators' group adm:
        # one of them reads it without root; config.ini stays the service's.
        newest = self.m.sh("find %s/log -type f -name '*.log' | sort | tail -n 1" % HOME).stdout.strip()
        modes = self.m.sh("stat -c '%%U %%G %%a' %s %s %s/config.ini"
                          % (shlex.quote(newest), shlex.quote(os.path.dirname(newest)), HOME)).stdout
        self.assertEqual(modes.splitlines(), ["tresk adm 640", "tresk adm 2750", "tresk tresk 600"])
        self.m.sh("id tresk-reader >/dev/null 2>&1 || useradd -N -G adm tresk-reader")
        read = self.m.sh("runuser -u tresk-reader -- cat %s" % shlex.quote(newest)).stdout
        self.assertIn("Service Start", read)

    def test_2_frozen_service_is_restarted_by_the_watchdog(self):
        pid = self.start_afresh()
        restarts = int(self.m.show("NRestarts"))
        self.m.sh("kill -STOP %s" % pid)
        # Watchdog, abort, the packaged 10 s before the restart, one poll.
        new = self.polled(since_pid=pid)
        self.assertNotEqual(new, pid)
        self.assertEqual(int(self.m.show("NRestarts")), restarts + 1)
        journal = self.m.sh("journalctl --no-pager -o cat -u " + UNIT).stdout
        self.assertIn("Watchdog timeout", journal)

    def test_3_killed_service_is_restarted(self):
        pid = self.start_afresh()
        restarts = int(self.m.show("NRestarts"))
        self.m.sh("kill -KILL %s" % pid)
        self.polled(since_pid=pid)
        self.assertEqual(int(self.m.show("NRestarts")), restarts + 1)

    def test_4_stop_during_a_poll_of_silent_ports_ends_within_one_timeout(self):
        self.start_afresh()
        self.set_element(silent=True)
        self.addCleanup(self.set_element, False)
        self.m.sh("mariadb cwdmtresk -e \"UPDATE TB_SNMPMACHINE_INFO SET NO_PORT = '1,2,3,4,5,6,7,8,9,10'\"")
        self.addCleanup(self.m.sh, "mariadb cwdmtresk -e \"UPDATE TB_SNMPMACHINE_INFO SET NO_PORT = '1,2'\"")
        unanswered = lambda: self.m.sh("grep -c '\"answered\": false' /root/requests.jsonl",
                                       check=False).stdout.strip() not in ("", "0")
        wait_until(unanswered, 30, "a GET to the silent element")
        started = time.monotonic()
        self.m.sh("systemctl stop " + UNIT, timeout=60)
        elapsed = time.monotonic() - started
        # The manager's own account, from leaving "active" to "inactive",
        # leaves out the cost of reaching into the container.
        stopping = (int(self.m.show("InactiveEnterTimestampMonotonic")) -
                    int(self.m.show("ActiveExitTimestampMonotonic"))) / 1e6
        print("stop during a poll: %.1f s by the manager, %.1f s by the caller (timeout %.1f s)"
              % (stopping, elapsed, TIMEOUT_MS / 1000))
        # The port under way (at most one timeout), then the cycle loop's
        # one-second tick at which the service takes the stop.
        self.assertLess(stopping, TIMEOUT_MS / 1000 + 1.0 + 0.5)
        self.assertEqual(self.m.show("ActiveState"), "inactive")
        self.assertEqual(self.m.show("Result"), "success")

    def test_5_restarts_and_upgrade_keep_the_settings_and_the_member(self):
        pid = self.start_afresh()
        for _ in range(2):
            self.m.sh("systemctl restart " + UNIT)
            pid = self.polled(since_pid=pid)
        before = self.m.sh("cat %s/config.ini; echo ---; cat %s/setup.ini" % (HOME, HOME)).stdout
        self.m.sh("dpkg -i /tresk/debs/%s_%s_amd64.deb" % (PACKAGE, self.upgrade), timeout=180)
        self.assertEqual(self.m.sh("dpkg-query -W -f='${Version}' " + PACKAGE).stdout, self.upgrade)
        self.polled(since_pid=pid)
        after = self.m.sh("cat %s/config.ini; echo ---; cat %s/setup.ini" % (HOME, HOME)).stdout
        self.assertEqual(after, before)
        self.assertIn("DBSERVERLOGINPW=%s\n" % PASSWORD, after)
        # Every start of this installation, the watchdog's and the kill's
        # included, kept one member: one row, with the id of the state file.
        members = self.m.sh("mariadb -N cwdmtresk -e 'SELECT ID_MEMBER FROM TB_SNMP_POLLER'").stdout.split()
        kept = self.m.sh("stat -c '%U %a' /var/lib/tresk-snmp; cat /var/lib/tresk-snmp/poller_member.id").stdout
        self.assertEqual(kept.split("\n")[0], "tresk 750")
        self.assertEqual(members, [kept.split("\n")[1]])
        journal = self.m.sh("journalctl --no-pager -o cat -u " + UNIT).stdout
        self.assertNotIn("Cannot keep the poller member id", journal)

    def test_6_purge_leaves_nothing(self):
        self.m.sh("rm -rf %s && systemctl daemon-reload" % DROP_IN)
        self.m.sh("dpkg --purge " + PACKAGE, timeout=180)
        left = self.m.sh(
            "for p in %s /lib/systemd/system/%s /etc/systemd/system/multi-user.target.wants/%s"
            " /usr/lib/tmpfiles.d/tresk-snmp.conf /usr/lib/sysusers.d/tresk-snmp.conf /usr/bin/tresk-snmpget"
            " /usr/share/doc/%s /usr/share/man/man8/Tresk_SNMP_Services.8.gz /var/lib/tresk-snmp"
            " /usr/share/tresk-snmp; do"
            " [ -e $p ] || [ -L $p ] && echo $p; done;"
            " find /var/lib/systemd/deb-systemd-helper-enabled /etc/systemd -name '*Tresk*';"
            " getent passwd tresk; getent group tresk; ps -eo comm= | grep '^Tresk_SNMP'; true"
            % (HOME, UNIT, UNIT, PACKAGE)).stdout
        self.assertEqual(left, "")
        self.assertEqual(self.m.show("LoadState"), "not-found")


def main():
    if os.geteuid() != 0 or not BUILD or not SOURCE:
        print("SKIP: needs root and the build folder")
        sys.exit(SKIP)
    # One container test at a time on a machine.
    lock = open("/tmp/tresk-systemd-test.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    program = unittest.main(exit=False, verbosity=2)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
