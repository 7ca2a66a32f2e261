#!/usr/bin/env python3
# End-to-end: one of the service's two database sessions is lost (killed by the
# server, or dropped by the client's read timeout behind a table lock) while the
# other lives on; the service reconnects and records the changes it sees.
import subprocess

from harness import ServiceTest, lit, main, wait_until

# Polls that may pass between a fault's end and its change being recorded: the
# poll that meets the dead session, the one that reconnects, and slack.
FEW_CYCLES = 4


class HeldTableLock:
    """LOCK TABLES ... WRITE in a session of its own, held until release()."""

    def __init__(self, db, table):
        self.proc = subprocess.Popen(
            ["mariadb", "--defaults-extra-file=" + db.defaults, "--batch", "--unbuffered",
             "--skip-column-names", db.database],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.proc.stdin.write(("LOCK TABLES %s WRITE; SELECT 'locked';\n" % table).encode())
        self.proc.stdin.flush()
        if self.proc.stdout.readline() != b"locked\n":
            self.release()
            raise AssertionError("the table lock was not taken")

    def release(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()  # the session ends, and with it the lock
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class ConnectionLost(ServiceTest):

    def setUp(self):
        super().setUp()
        # Without the pollers table the service holds exactly its two sessions.
        self.db.run("DROP TABLE TB_SNMP_POLLER")
        self.el = self.start_elements({"L": {"community": "public", "ports": {"1": 1}}})
        self.inv.config(cycle=1, timeout_ms=300)
        self.inv.element("NE-L", "L", self.el.addresses["L"], ports="1")
        self.svc = self.start_service()
        self.svc.wait_polls(2)
        self.assertEqual(self.inv.states()[("NE-L", "1")][0], "1")

    def service_sessions(self):
        """The service's two session ids, the first connection's first: both
        are opened in that order on every (re)connect."""
        def two():
            ids = [int(r[0]) for r in self.db.rows(
                "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = %s AND ID <> CONNECTION_ID() "
                "ORDER BY ID" % lit(self.scratch.name))]
            return ids if len(ids) == 2 else None
        return wait_until(two, 20, "the service's two sessions")

    def change_is_recorded(self, state, grades, since_polls):
        self.el.set("L", ports={"1": state})
        wait_until(lambda: len(self.inv.events("NE-L")) == len(grades), 30, "the event of the change", 0.2)
        self.assertLessEqual(self.svc.polls() - since_polls, FEW_CYCLES + 1)
        self.assertEqual([e[3] for e in self.inv.events("NE-L")], grades)
        self.svc.wait_polls(2)
        self.assertEqual(self.inv.states()[("NE-L", "1")][0], str(state))
        self.assertEqual([e[3] for e in self.inv.events("NE-L")], grades, "no event twice")

    def test_a_killed_session_is_reconnected_whichever_it_is(self):
        grades = []
        for which, state, grade in ((1, 2, "Major"), (0, 1, "Info")):
            with self.subTest(connection=which + 1):
                connects = self.svc.log().count("접속 성공")
                self.db.run("KILL CONNECTION %d" % self.service_sessions()[which])
                grades.append(grade)
                self.change_is_recorded(state, grades, self.svc.polls())
                self.assertGreater(self.svc.log().count("접속 성공"), connects, "reconnected")
        self.stop_service()

    def test_a_session_dropped_by_the_read_timeout_behind_a_lock_is_reconnected(self):
        lock = HeldTableLock(self.db, "TB_SNMP_PORT_INFO")
        self.addCleanup(lock.release)
        # The port goes down while its state row cannot be read; the read
        # timeout (30 s) drops the second session.
        self.el.set("L", ports={"1": 2})
        wait_until(lambda: "Reflash_SNMPTable Lost connection" in self.svc.log(), 60,
                   "the read timeout of the blocked statement", 0.5)
        lock.release()
        since = self.svc.polls()
        wait_until(lambda: self.inv.events("NE-L"), 30, "the change seen during the lock", 0.2)
        self.assertLessEqual(self.svc.polls() - since, FEW_CYCLES + 1)
        self.assertEqual([e[3] for e in self.inv.events("NE-L")], ["Major"])
        # And one made afterwards.
        self.change_is_recorded(1, ["Major", "Info"], self.svc.polls())
        self.stop_service()


if __name__ == "__main__":
    main()
