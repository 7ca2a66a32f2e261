#!/usr/bin/env python3
# Chaos run of a poller group on a three-node database cluster: three members,
# two of them on one node (the first through a link the test can cut or
# slow), while the elements' ports keep flipping: kill -9 of a member, a
# member frozen for twice the failover time, kill -9 of a database node under
# a running member, a member's database link going dead inside a change's
# transaction, every statement of a member delayed 2 s for a minute, two
# more members joining and leaving every 3-5 s, a second instance started
# with a member's id file, a restart of all members. Judged from the
# flips the test wrote into the elements' state: every transition that held
# at least failover plus two cycles (and changed what an observer saw) is
# recorded exactly once, no event twice, no failed query (the elements answer
# throughout), no element unpolled longer than failover plus two cycles while
# a member stands, one state row per port, and the rows equal the elements'
# states at the end.
"""Needs root (a network namespace), galera-4 and rsync; starts and stops the
cluster through scripts/galera.sh and runs itself inside its namespace."""

import os
import random
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
from contextlib import contextmanager
import threading
import time

from group_common import DbLink, FlipRecord, Member, owner, spread_member_ids
from harness import SKIP, SOURCE, Db, Elements, Inventory, address_candidates, wait_until

FAILOVER = 8
CYCLE = 1
NODES = ["127.0.0.11", "127.0.0.12", "127.0.0.13"]
ELEMENTS = ["NE-C%02d" % i for i in range(12)]
PORTS = ["1", "2"]  # flipped at random throughout
PROBE = "3"  # flipped only to time a take-over
GALERA = os.path.join(SOURCE, "scripts", "galera.sh")


def galera(*args, timeout=240):
    proc = subprocess.run(["bash", GALERA, *args], capture_output=True, timeout=timeout)
    if proc.returncode != 0:
        raise AssertionError("galera.sh %s: %s" % (" ".join(args), proc.stderr.decode("utf-8", "replace")))
    return proc.stdout.decode("utf-8", "replace")


class Chaos:

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="tresk-chaos-")
        self.cleanups = []
        self.db = Db(self.work, host=NODES[0])
        self.name = "tresk_t_chaos_%d_%s" % (os.getpid(), secrets.token_hex(3))
        with open(os.path.join(SOURCE, "db", "schema.sql"), encoding="utf-8") as f:
            schema = f.read()
        self.db.run("CREATE DATABASE `%s` CHARACTER SET utf8mb4 COLLATE utf8mb4_bin" % self.name)
        self.cleanups.append(lambda: self.db.run("DROP DATABASE IF EXISTS `%s`" % self.name,
                                                 database="mysql", check=False))
        self.db.database = self.name
        self.db.run(schema)
        self.inv = Inventory(self.db)
        self.takeovers = []
        self.scenarios = []  # (what, start, end, whether a member stands throughout)
        self.stop_flipping = threading.Event()

    def close(self):
        for cleanup in reversed(self.cleanups):
            try:
                cleanup()
            except Exception as e:  # cleanup goes on with the rest
                print("cleanup: %s" % e)
        if not os.environ.get("TRESK_E2E_KEEP"):
            shutil.rmtree(self.work, True)

    def live(self):
        rows = self.db.rows("SELECT ID_MEMBER FROM TB_SNMP_POLLER WHERE NM_GROUP = 'chaos' "
                            "AND DT_HEARTBEAT >= NOW(3) - INTERVAL %d SECOND" % FAILOVER)
        return {r[0] for r in rows}

    def events(self, ident, port):
        """Every event of the port: a change of state says "N 포트", a
        failed query "N포트 SNMP 조회 실패"."""
        return self.db.rows("SELECT CD_GRADE, UNIX_TIMESTAMP(DT_DATE) FROM TB_LOG WHERE ID_MGOBJ = '%s' "
                            "AND (MESSAGE LIKE '%% %s 포트%%' OR MESSAGE LIKE '%% %s포트 %%') ORDER BY NO_SEQ"
                            % (ident, port, port))

    @contextmanager
    def scenario(self, what, covered=True):
        """Marks a span of the run for the gap figures; `covered`: some
        member stands throughout, so no element may go unpolled longer
        than failover plus two cycles."""
        start = time.monotonic()
        try:
            yield
        finally:
            self.scenarios.append((what, start, time.monotonic(), covered))

    def longest_gaps(self, requests):
        """Per scenario: the longest time an element went without a GET that
        overlaps the scenario's span, with the element's name."""
        times = {e: [] for e in ELEMENTS}
        for r in requests:
            if r["element"] in times:
                times[r["element"]].append(r["time"])
        gaps = []
        for what, start, end, covered in self.scenarios:
            worst, where = 0.0, None
            for name, seen in times.items():
                seen = sorted(seen)
                for a, b in zip(seen, seen[1:]):
                    if b >= start and a <= end and b - a > worst:
                        worst, where = b - a, name
            gaps.append((what, worst, where, covered))
        return gaps

    def flipper(self):
        rng = random.Random(17)
        while not self.stop_flipping.wait(1.5):
            with self.lock:
                name = rng.choice(ELEMENTS)
                self.flips.flip(name, rng.choice(PORTS))

    def owned(self, member):
        ids = [m.member_id() for m in self.members]
        return [e for e in ELEMENTS if owner(e, ids) == member.member_id()]

    def take_over(self, what, victim, start):
        """Flips the probe port of the victim's first element and waits for
        its event, printing the take-over time from `start`."""
        name = self.owned(victim)[0]
        with self.lock:
            before = len(self.events(name, PROBE))
            self.flips.flip(name, PROBE)
        wait_until(lambda: len(self.events(name, PROBE)) > before, FAILOVER + 20,
                   "the group to take over after " + what, interval=0.25)
        took = time.monotonic() - start
        self.takeovers.append((what, took))
        print("take-over after %s: %.1f s (failover %d s, cycle %d s)" % (what, took, FAILOVER, CYCLE),
              flush=True)

    def run(self):
        self.lock = threading.Lock()
        el = Elements(self.work, {e: {"community": "public", "ports": {p: 1 for p in PORTS + [PROBE]}} for e in ELEMENTS})
        self.cleanups.append(el.stop)
        self.el = el
        self.flips = FlipRecord(el)
        self.inv.config(cycle=CYCLE, timeout_ms=300)
        for e in ELEMENTS:
            self.inv.element(e, e, el.addresses[e], ports=",".join(PORTS + [PROBE]))
        self.members = []
        # Ids that give every member elements: each one's take-over is timed.
        ids = spread_member_ids(len(NODES), ELEMENTS)
        # The first member reaches the second one's node through a link of
        # the test's own.
        self.link = DbLink(address_candidates(), NODES[1])
        self.cleanups.append(self.link.close)
        for i, node in enumerate([self.link.address] + NODES[1:]):
            m = Member(os.path.join(self.work, "m%d" % i), self.name, "chaos", FAILOVER, node)
            m.keep_member_id(ids[i])
            self.cleanups.append(m.stop)
            m.start()
            self.members.append(m)
        wait_until(lambda: len(self.live()) == 3, 60, "three live members")
        for m in self.members:
            m.wait_polls(2)
        for m in self.members:
            assert self.owned(m), "every member owns elements"
        flipper = threading.Thread(target=self.flipper, daemon=True)
        flipper.start()
        time.sleep(5)

        # 1. kill -9 of a member, restarted later.
        m = self.members[0]
        with self.scenario("kill -9 of a member"):
            m.proc.send_signal(signal.SIGKILL)
            m.proc.wait(10)
            self.take_over("kill -9 of a member", m, time.monotonic())
            time.sleep(3)
            m.start()
            wait_until(lambda: m.member_id() in self.live(), 30, "the killed member to return")
            time.sleep(5)

        # 2. A member frozen for twice the failover time while one of its
        # ports goes down and back up.
        m = self.members[1]
        name = self.owned(m)[-1]
        with self.scenario("SIGSTOP of a member"):
            m.proc.send_signal(signal.SIGSTOP)
            stopped = time.monotonic()
            try:
                time.sleep(1)
                with self.lock:
                    self.flips.flip(name, "1")
                self.take_over("SIGSTOP of a member", m, stopped)
                time.sleep(max(0, stopped + 2 * FAILOVER - 1 - time.monotonic()))
                with self.lock:
                    self.flips.flip(name, "1")
                time.sleep(1)
            finally:
                m.proc.send_signal(signal.SIGCONT)
            time.sleep(FAILOVER)

        # 3. kill -9 of a database node under a running member; it rejoins.
        m = self.members[2]
        with self.scenario("kill -9 of database node 3"):
            killed = time.monotonic()
            galera("kill-node", "3")
            self.take_over("kill -9 of database node 3", m, killed)
            time.sleep(3)
            galera("start-node", "3", timeout=300)
            wait_until(lambda: m.member_id() in self.live(), 60, "the member on node 3 to return")
            time.sleep(5)

        # 4. The first member's database link goes dead right after a locking
        # read of a change reached the server: no close reaches it, so the
        # server holds the transaction and its locks until the session
        # limits end it.
        m = self.members[0]
        with self.scenario("a link cut inside a transaction"):
            name = self.owned(m)[0]
            self.link.arm("FOR UPDATE")
            with self.lock:
                before = len(self.events(name, PROBE))
                self.flips.flip(name, PROBE)
            wait_until(self.link.cut.is_set, 30, "the member's locking read")
            cut = time.monotonic()
            wait_until(lambda: len(self.events(name, PROBE)) > before, 3 * FAILOVER,
                       "the group to take over after the cut", interval=0.25)
            self.takeovers.append(("a link cut inside a transaction", time.monotonic() - cut))
            time.sleep(2)
            self.link.heal()
            wait_until(lambda: m.member_id() in self.live(), 60, "the cut member to return")
            time.sleep(5)

        # 5. Every statement of the first member delayed 2 s for a minute: it
        # stands aside and comes back once its link is quick again.
        with self.scenario("statements delayed 2 s"):
            back = m.log().count("this member polls its share again")
            self.link.delay = 2
            time.sleep(60)
            self.link.delay = 0
            wait_until(lambda: m.log().count("this member polls its share again") > back, 16 * FAILOVER,
                       "the slow member to come back")
            time.sleep(5)

        # 6. Two more members join and leave every 3-5 s.
        with self.scenario("churn of two more members"):
            rng = random.Random(23)
            churn = [Member(os.path.join(self.work, "c%d" % i), self.name, "chaos", FAILOVER, NODES[i])
                     for i in range(2)]
            for c in churn:
                self.cleanups.append(c.stop)
            end = time.monotonic() + 40
            while time.monotonic() < end:
                c = rng.choice(churn)
                if c.proc is None or c.proc.poll() is not None:
                    c.start()
                else:
                    c.stop()
                time.sleep(rng.uniform(3, 5))
            for c in churn:
                c.stop()
            time.sleep(5)

        # 7. A second instance started with the third member's id file.
        with self.scenario("two instances with one id"):
            twin = Member(os.path.join(self.work, "twin"), self.name, "chaos", FAILOVER, NODES[0])
            self.cleanups.append(twin.stop)
            copied = self.members[2].member_id()
            twin.keep_member_id(copied)
            twin.start()
            said = "Another running instance beats under the poller member id " + copied
            wait_until(lambda: said in twin.log() or said in self.members[2].log(), 30,
                       "the twins to be told apart")
            time.sleep(5)
            twin.stop()
            time.sleep(5)

        # 8. All members restarted: nobody polls meanwhile.
        with self.scenario("restart of all members", covered=False):
            for m in self.members:
                m.stop()
            for m in self.members:
                m.start()
            wait_until(lambda: len(self.live()) == 3, 60, "three live members after the restart")
            time.sleep(5)

        self.stop_flipping.set()
        flipper.join(5)
        time.sleep(FAILOVER)
        for m in self.members:
            m.wait_polls(3, timeout=60)
        for m in self.members:
            m.stop()
        return self.judge(time.monotonic())

    def judge(self, end):
        failures = []
        lasting = self.flips.settled(FAILOVER + 2 * CYCLE, end)
        lasting_count = recorded = 0
        for (name, port), changes in self.flips.history.items():
            events = self.events(name, port)
            grades = [g for g, _ in events]
            for a, b in zip(grades, grades[1:]):
                if a == b:
                    failures.append("%s port %s: %s recorded twice in a row %s" % (name, port, a, grades))
                    break
            if grades and grades[0] != "Major":
                failures.append("%s port %s: first event %s is no going down" % (name, port, grades[0]))
            # Each settled change in order finds an event of its own
            # direction; the events between belong to shorter flips.
            i = 0
            # The elements answer every GET throughout: a failed query is
            # one that a member should not have recorded.
            if "Warning" in grades:
                failures.append("%s port %s: a failed query recorded %s" % (name, port, grades))
            for _, state in lasting[(name, port)]:
                lasting_count += 1
                want = "Major" if state == 2 else "Info"
                while i < len(grades) and grades[i] != want:
                    i += 1
                if i == len(grades):
                    failures.append("%s port %s: a lasting change to %d is not recorded %s"
                                    % (name, port, state, grades))
                    break
                recorded += 1
                i += 1
        states = self.db.rows("SELECT ID_MGOBJ, NO_PORT, NO_STATE, COUNT(*) FROM TB_SNMP_PORT_INFO "
                              "GROUP BY ID_MGOBJ, NO_PORT")
        for ident, port, state, count in states:
            if count != "1":
                failures.append("%s port %s has %s state rows" % (ident, port, count))
            if (ident, port) in self.flips.history and state != str(self.flips.state(ident, port)):
                failures.append("%s port %s stored %s, the element says %d"
                                % (ident, port, state, self.flips.state(ident, port)))
        ports = len(ELEMENTS) * (len(PORTS) + 1)
        if len(states) != ports:
            failures.append("%d state rows for %d ports" % (len(states), ports))
        flips = sum(len(c) - 1 for c in self.flips.history.values())
        total = int(self.db.rows("SELECT COUNT(*) FROM TB_LOG")[0][0])
        print("flips %d, of them lasting %d, recorded %d; events %d" % (flips, lasting_count, recorded, total))
        for what, took in self.takeovers:
            print("  take-over after %-28s %.1f s" % (what + ":", took))
        limit = FAILOVER + 2 * CYCLE
        for what, gap, where, covered in self.longest_gaps(self.el.requests()):
            print("  longest gap in %-29s %.1f s (%s)" % (what + ":", gap, where))
            if covered and gap > limit:
                failures.append("%s went %.1f s without a GET during %s (limit %d s)" % (where, gap, what, limit))
        self.flips.dump(os.path.join(self.work, "flips.json"))
        for f in failures:
            print("FAIL: " + f)
        return not failures


def inside():
    chaos = Chaos()
    try:
        ok = chaos.run()
    finally:
        chaos.close()
    sys.exit(0 if ok else 1)


def main():
    exe = os.environ.get("TRESK_EXE")
    if not exe or not os.path.exists(exe):
        print("SKIP: the service executable is not built (TRESK_EXE)")
        sys.exit(SKIP)
    if os.geteuid() != 0 or not os.path.exists("/usr/lib/galera/libgalera_smm.so") or not shutil.which("rsync"):
        print("SKIP: needs root, galera-4 and rsync (the cluster runs in a network namespace)")
        sys.exit(SKIP)
    galera("start", timeout=400)
    try:
        code = subprocess.run(["bash", GALERA, "exec", sys.executable, os.path.abspath(__file__), "--inside"],
                              timeout=900).returncode
    finally:
        galera("stop", timeout=300)
    sys.exit(code)


if __name__ == "__main__":
    if "--inside" in sys.argv:
        inside()
    else:
        main()
