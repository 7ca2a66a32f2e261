#!/usr/bin/env python3
# End-to-end: three members of one poller group on one database split the
# inventory by rendezvous over their live heartbeats, take over a killed
# member's elements within the failover time and give them back when it
# returns; a member whose database link dies inside a change's transaction
# leaves no locks that outlast its failover; a member whose statements crawl
# stands aside until its link is quick again; a member stopped cleanly hands
# its elements over at the others' next poll; of two members started with
# one id, one takes a new id and says so; without the pollers table a
# member says once that it cannot join.
import os
import signal
import time

from group_common import DbLink, Member, down, owner, spread_member_ids, up
from e2e_metrics import free_port, request, samples
from harness import DB_HOST, ServiceTest, address_candidates, main, wait_until

FAILOVER = 8
ELEMENTS = ["NE-G%02d" % i for i in range(12)]


class PollGroup(ServiceTest):

    def start_member(self, name, failover=FAILOVER, db_host=DB_HOST, ident=None, extra=""):
        member = Member(os.path.join(self.work, name), self.scratch.name, "east", failover, db_host, extra)
        if ident:
            member.keep_member_id(ident)
        self.addCleanup(member.stop)
        member.start()
        return member

    def live_members(self):
        return {r[0] for r in self.db.rows(
            "SELECT ID_MEMBER FROM TB_SNMP_POLLER WHERE NM_GROUP = 'east' "
            "AND DT_HEARTBEAT >= NOW(3) - INTERVAL %d SECOND" % FAILOVER)}

    def test_members_split_take_over_and_give_back(self):
        el = self.start_elements({e: {"community": "public", "ports": {"1": 1, "2": 1}} for e in ELEMENTS})
        self.inv.config(cycle=1, timeout_ms=300)
        for e in ELEMENTS:
            self.inv.element(e, e, el.addresses[e], ports="1,2")
        ports = [free_port() for _ in range(3)]
        members = [self.start_member("m%d" % i, extra="METRICS_LISTEN=127.0.0.1:%d\r\n" % ports[i])
                   for i in range(3)]
        wait_until(lambda: len(self.live_members()) == 3, 30, "three live members")
        ids = {m: m.member_id() for m in members}
        self.assertEqual(len(set(ids.values())), 3, "a distinct member id per installation")
        for m in members:
            m.wait_polls(2)

        # Each member's metrics: a member of three live ones, owning its share.
        def group_series(port):
            _, _, body = request(port)
            values = samples(body)
            return (values.get("tresk_group_member"), values.get("tresk_group_live_members"),
                    values.get("tresk_group_owned_elements"))
        for m, port in zip(members, ports):
            share = len([e for e in ELEMENTS if owner(e, ids.values()) == ids[m]])
            wait_until(lambda: group_series(port) == (1, 3, share), 30, "the group series of %s" % m.dir)

        # Each member lists exactly the elements that rank it first.
        for m in members:
            since = m.polls()
            m.wait_polls(2)
            self.assertEqual(m.listed(since), {e for e in ELEMENTS if owner(e, ids.values()) == ids[m]})
        row = self.db.rows("SELECT NM_HOST, NM_VERSION, NO_ELEMENTS, DS_HEALTH FROM TB_SNMP_POLLER "
                           "WHERE ID_MEMBER = '%s'" % ids[members[0]])[0]
        self.assertTrue(row[0] and row[1], row)
        self.assertIn("cycle ", row[3])

        # Killed: its elements go to the others within failover plus a cycle
        # or two; a change there is recorded once.
        # The ids are the installations' own draw, which may leave a member
        # without elements: the victim is one that has some.
        def theirs_of(m):
            return [e for e in ELEMENTS if owner(e, ids.values()) == ids[m]]
        victim = max(members[1:], key=lambda m: len(theirs_of(m)))
        theirs = theirs_of(victim)
        self.assertTrue(theirs, "the victim owns elements")
        victim.proc.send_signal(signal.SIGKILL)
        victim.proc.wait(10)
        killed = time.monotonic()
        el.set_ports(theirs[0], {"1": 2, "2": 1})
        wait_until(lambda: self.inv.events(theirs[0]), FAILOVER + 10, "the take-over to record the change")
        took = time.monotonic() - killed
        print("take-over after kill -9: %.1f s (failover %d s)" % (took, FAILOVER))
        survivors = [m for m in members if m is not victim]
        for m in survivors:
            m.wait_polls(2)
        self.assertEqual([ev[3:] for ev in self.inv.events(theirs[0])], [down("1")])
        listed = set()
        for m in survivors:
            since = m.polls()
            m.wait_polls(2)
            listed |= m.listed(since)
        self.assertEqual(listed, set(ELEMENTS), "the survivors poll everything")

        # Back with the same id: it takes its own elements again.
        victim.start()
        wait_until(lambda: ids[victim] in self.live_members(), 30, "the member to return")
        victim.wait_polls(3)
        since = victim.polls()
        victim.wait_polls(2)
        self.assertEqual(victim.member_id(), ids[victim])
        self.assertEqual(victim.listed(since), set(theirs))
        el.set_ports(theirs[0], {"1": 1, "2": 1})
        for m in members:
            m.wait_polls(2)
        self.assertEqual([ev[3:] for ev in self.inv.events(theirs[0])], [down("1"), up("1")])
        self.assertEqual(len(self.inv.events()), 2, "nothing else recorded: %s" % self.inv.events())
        self.assertEqual(len(self.inv.states()), 2 * len(ELEMENTS))

    def test_a_member_cut_off_inside_a_transaction_leaves_no_locks_behind(self):
        # Two members on one server; the victim's link dies right after its
        # locking read of a changed port reached the server, so the server
        # holds that session, its open transaction and the row locks, and
        # hears no close.
        names = ELEMENTS[:6]
        el = self.start_elements({e: {"community": "public", "ports": {"1": 1}} for e in names})
        self.inv.config(cycle=1, timeout_ms=300)
        for e in names:
            self.inv.element(e, e, el.addresses[e], ports="1")
        ids = spread_member_ids(2, names)
        cutter = DbLink(address_candidates(), DB_HOST)
        self.addCleanup(cutter.close)
        victim = self.start_member("victim", db_host=cutter.address, ident=ids[0])
        members = [victim, self.start_member("other", ident=ids[1])]
        wait_until(lambda: len(self.live_members()) == 2, 30, "two live members")
        for m in members:
            m.wait_polls(2)
        name = [e for e in names if owner(e, ids) == ids[0]][0]
        cutter.arm("FOR UPDATE")
        el.set_ports(name, {"1": 2})
        wait_until(cutter.cut.is_set, 20, "the victim's locking read")
        cut = time.monotonic()
        # Without session limits the server keeps the locks for hours; with
        # them the other member records the change soon after the failover.
        wait_until(lambda: self.inv.events(name), 3 * FAILOVER, "the take-over to record the change")
        print("take-over after a cut inside a transaction: %.1f s (failover %d s, cycle 1 s)"
              % (time.monotonic() - cut, FAILOVER))
        members[1].wait_polls(2)
        self.assertEqual([ev[3:] for ev in self.inv.events(name)], [down("1")])
        self.assertEqual(self.inv.states()[(name, "1")][0], "2")

    def test_a_member_whose_statements_crawl_stands_aside(self):
        names = ELEMENTS[:6]
        el = self.start_elements({e: {"community": "public", "ports": {"1": 1}} for e in names})
        self.inv.config(cycle=1, timeout_ms=300)
        for e in names:
            self.inv.element(e, e, el.addresses[e], ports="1")
        ids = spread_member_ids(2, names)
        link = DbLink(address_candidates(), DB_HOST)
        self.addCleanup(link.close)
        slow = self.start_member("slow", db_host=link.address, ident=ids[0])
        other = self.start_member("other", ident=ids[1])
        wait_until(lambda: len(self.live_members()) == 2, 30, "two live members")
        for m in (slow, other):
            m.wait_polls(2)
        link.delay = 2
        # Its heartbeat stays fresh, but its polls no longer keep up: it
        # says so and the other member takes its elements.
        said = "this member fell behind"
        wait_until(lambda: said in slow.log(), 60, "the slow member to stand aside")
        self.assertIn(said, slow.system_log())
        self.assertIn(ids[0], self.live_members(), "its heartbeat is still fresh")
        since = other.polls()
        other.wait_polls(2)
        self.assertEqual(other.listed(since), set(names))
        name = [e for e in names if owner(e, ids) == ids[0]][0]
        el.set_ports(name, {"1": 2})
        wait_until(lambda: self.inv.events(name), 20, "the change to be recorded")
        health = self.db.rows("SELECT DS_HEALTH FROM TB_SNMP_POLLER WHERE ID_MEMBER = '%s'" % ids[0])[0][0]
        self.assertIn(said, health)
        self.assertIn("stands aside", health)
        # Quick again: back after its time aside.
        link.delay = 0
        wait_until(lambda: "this member polls its share again" in slow.log(), 60, "the member to come back")
        other.wait_polls(1)
        since = other.polls()
        other.wait_polls(2)
        self.assertEqual(other.listed(since), {e for e in names if owner(e, ids) == ids[1]})
        self.assertEqual([ev[3:] for ev in self.inv.events(name)], [down("1")])

    def test_a_stopped_member_leaves_at_once(self):
        names = ELEMENTS[:6]
        el = self.start_elements({e: {"community": "public", "ports": {"1": 1}} for e in names})
        self.inv.config(cycle=1, timeout_ms=300)
        for e in names:
            self.inv.element(e, e, el.addresses[e], ports="1")
        ids = spread_member_ids(2, names)
        leaving, staying = [self.start_member("m%d" % i, ident=ids[i]) for i in range(2)]
        wait_until(lambda: len(self.live_members()) == 2, 30, "two live members")
        for m in (leaving, staying):
            m.wait_polls(2)
        self.assertEqual(leaving.stop(), 0)
        # Its row says so at once, not one failover later...
        self.assertNotIn(ids[0], self.live_members())
        health = self.db.rows("SELECT DS_HEALTH FROM TB_SNMP_POLLER WHERE ID_MEMBER = '%s'" % ids[0])[0][0]
        self.assertTrue(health.startswith("stopped "), health)
        # ...so the next poll of the other one takes everything.
        since = staying.polls()
        staying.wait_polls(2)
        self.assertEqual(staying.listed(since), set(names))

    def test_twin_ids_are_told_apart(self):
        names = ELEMENTS[:6]
        el = self.start_elements({e: {"community": "public", "ports": {"1": 1}} for e in names})
        self.inv.config(cycle=1, timeout_ms=300)
        for e in names:
            self.inv.element(e, e, el.addresses[e], ports="1")
        copied = spread_member_ids(1, names)[0]
        first = self.start_member("first", ident=copied)
        first.wait_polls(2)
        second = self.start_member("second", ident=copied)
        said = "Another running instance beats under the poller member id " + copied
        wait_until(lambda: said in first.log() or said in second.log(), 30, "a member to notice its twin")
        renamed, kept = (first, second) if said in first.log() else (second, first)
        self.assertEqual(kept.member_id(), copied)
        self.assertNotEqual(renamed.member_id(), copied, "the new id is kept in the file")
        self.assertIn(said, renamed.system_log())
        self.assertNotIn(said, kept.log())
        ids = [copied, renamed.member_id()]
        wait_until(lambda: set(ids) <= self.live_members(), 30, "both ids live")
        for m in (first, second):
            m.wait_polls(1)
        marks = {m: m.polls() for m in (first, second)}
        for m in (first, second):
            m.wait_polls(2)
        for m, mine in ((kept, ids[0]), (renamed, ids[1])):
            self.assertEqual(m.listed(marks[m]), {e for e in names if owner(e, ids) == mine})

    def test_without_the_pollers_table_a_member_polls_alone_and_says_so_once(self):
        self.db.run("DROP TABLE TB_SNMP_POLLER")
        el = self.start_elements({e: {"community": "public", "ports": {"1": 1}} for e in ELEMENTS[:3]})
        self.inv.config(cycle=1, timeout_ms=300)
        for e in ELEMENTS[:3]:
            self.inv.element(e, e, el.addresses[e], ports="1")
        member = self.start_member("alone", failover="5")
        member.wait_polls(3)
        since = member.polls()
        member.wait_polls(2)
        self.assertEqual(member.listed(since), set(ELEMENTS[:3]))
        text = member.system_log()
        self.assertEqual(text.count("has no table TB_SNMP_POLLER"), 1, text)
        self.assertEqual(text.count("POLL_GROUP_FAILOVER=5 is not"), 1, text)

    def test_without_the_port_row_key_a_member_names_the_statement_and_polls_alone(self):
        self.db.run("ALTER TABLE TB_SNMP_PORT_INFO DROP KEY UX_SNMP_PORT_OBJ_PORT")
        el = self.start_elements({e: {"community": "public", "ports": {"1": 1}} for e in ELEMENTS[:3]})
        self.inv.config(cycle=1, timeout_ms=300)
        for e in ELEMENTS[:3]:
            self.inv.element(e, e, el.addresses[e], ports="1")
        member = self.start_member("nokey")
        member.wait_polls(3)
        since = member.polls()
        member.wait_polls(2)
        self.assertEqual(member.listed(since), set(ELEMENTS[:3]))
        text = member.system_log()
        self.assertEqual(text.count("has no unique key on (ID_MGOBJ, NO_PORT)"), 1, text)
        self.assertIn("ALTER TABLE TB_SNMP_PORT_INFO ADD UNIQUE KEY", text)
        # Told at every poll as well: the status line, kept in the members row, leads with it.
        health = self.db.rows("SELECT DS_HEALTH FROM TB_SNMP_POLLER")
        self.assertEqual(len(health), 1, health)
        self.assertTrue(health[0][0].startswith("POLL_GROUP=east refused: TB_SNMP_PORT_INFO has no unique key"),
                        health)


if __name__ == "__main__":
    main()
