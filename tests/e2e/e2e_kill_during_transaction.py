#!/usr/bin/env python3
# End-to-end: while ports flip, the server kills the service's session whenever
# it holds an open bookkeeping transaction, every 0.2 s for 40 s, with one GET
# at a time, many in flight, and as a member of a poller group. Every
# transition that the elements answered is in TB_LOG exactly once, in order:
# a cut transaction runs again from its read after the reconnect, in its poll.
import os
import random
import threading
import time

from harness import Elements, Inventory, ScratchDatabase, Service, ServiceTest, lit, main, wait_until

ELEMENTS = 12
PORTS = 8
KILL_EVERY = 0.2
KILL_FOR = 40
IF_OPER_STATUS = "1.3.6.1.2.1.2.2.1.8."
GRADE_OF_STATE = {1: "Info", 2: "Major"}


def answered_grades(values):
    """The events that a port's answered states call for: a first sighting
    that is down, then every change."""
    grades = [GRADE_OF_STATE[2]] if values and values[0] == 2 else []
    for before, after in zip(values, values[1:]):
        if after != before:
            grades.append(GRADE_OF_STATE[after])
    return grades


class KillDuringTransaction(ServiceTest):

    def run_mode(self, name, setup_lines):
        work = os.path.join(self.work, name)
        os.makedirs(work)
        scratch = ScratchDatabase(work)
        self.addCleanup(scratch.drop)
        inv = Inventory(scratch.db)
        inv.config(cycle=1, timeout_ms=3000)
        # A server a little slower at taking events and state rows keeps each
        # transaction open for a few milliseconds, long enough for the kills
        # to meet it.
        for table, action in (("TB_LOG", "INSERT"), ("TB_SNMP_PORT_INFO", "UPDATE")):
            scratch.db.run("CREATE TRIGGER slow_%s BEFORE %s ON %s FOR EACH ROW DO SLEEP(0.005)"
                           % (action.lower(), action, table))
        el = Elements(work, {"e%d" % e: {"community": "public",
                                         "ports": {str(p): 1 for p in range(1, PORTS + 1)}}
                             for e in range(ELEMENTS)})
        self.addCleanup(el.stop)
        ports = ",".join(str(p) for p in range(1, PORTS + 1))
        for e in range(ELEMENTS):
            inv.element("NE-%d" % e, "element %d" % e, el.addresses["e%d" % e], ports=ports)
        service = Service(work, scratch.name)
        with open(os.path.join(service.dir, "setup.ini"), "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in ["[SERVICE]", *setup_lines]))
        service.start()
        self.addCleanup(lambda: service.proc.poll() is None and service.stop())
        service.wait_polls(2)

        rng = random.Random(name)
        flipping = threading.Event()
        flipping.set()

        def flip():
            # Half the ports of every element change about once a second, so
            # most polls have changes and some states are seen by one poll only.
            while flipping.is_set():
                for element in sorted(el.elements):
                    ports_of = dict(el.elements[element]["ports"])
                    for port in rng.sample(sorted(ports_of), PORTS // 2):
                        ports_of[port] = 3 - ports_of[port]
                    el.set_ports(element, ports_of)
                time.sleep(rng.uniform(0.5, 1.5))

        flipper = threading.Thread(target=flip)
        flipper.start()
        # Sessions of the service inside a bookkeeping transaction: its
        # statements, and the triggers' sleeps that they wait in, run nowhere
        # else (the poller table's heartbeat and the reads before the
        # transaction are left alone).
        in_transaction = (
            "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = %s AND ID <> CONNECTION_ID() "
            "AND (INFO LIKE '%%FOR UPDATE' OR INFO LIKE 'INSERT INTO TB_LOG%%' "
            "OR INFO LIKE 'INSERT INTO TB_SNMP_PORT_INFO%%' OR INFO LIKE 'UPDATE TB_SNMP_PORT_INFO%%' "
            "OR INFO = 'COMMIT' OR INFO LIKE 'DO SLEEP%%')" % lit(scratch.name))
        kills = 0
        try:
            until = time.monotonic() + KILL_FOR
            while time.monotonic() < until:
                for (session,) in scratch.db.rows(in_transaction):
                    if scratch.db.run("KILL CONNECTION %s" % session, check=False).returncode == 0:
                        kills += 1
                time.sleep(KILL_EVERY)
        finally:
            flipping.clear()
            flipper.join(10)
        service.wait_polls(3)
        self.assertEqual(service.stop(), 0)
        el.stop()
        print("%s: %d sessions killed in an open transaction" % (name, kills))
        self.assertGreater(kills, 0, "no transaction was met")
        return inv, el, service

    def judge(self, inv, el, service):
        answered = {}
        for r in el.requests():
            if r["answered"] and r["values"] and r["values"][0] in GRADE_OF_STATE:
                key = ("NE-%s" % r["element"][1:], r["oid"][len(IF_OPER_STATUS):])
                answered.setdefault(key, []).append(r["values"][0])
        told = {}
        for ident, _, _, grade, message in inv.events():
            port = message.split("] ", 1)[1].split(" ", 1)[0]
            told.setdefault((ident, port), []).append(grade)
        self.assertEqual(len(answered), ELEMENTS * PORTS, "every port answered")
        transitions = 0
        for key, values in sorted(answered.items()):
            expected = answered_grades(values)
            transitions += len(expected)
            self.assertEqual(told.get(key, []), expected,
                             "%s: answered %s\n%s" % (key, values, service.tail()))
        self.assertGreater(transitions, ELEMENTS * PORTS, "ports flipped while the service ran")
        rows = {(r[0], r[1]): r[2] for r in inv.db.rows(
            "SELECT ID_MGOBJ, NO_PORT, NO_STATE FROM TB_SNMP_PORT_INFO")}
        self.assertEqual(rows, {key: str(values[-1]) for key, values in answered.items()},
                         "each port's row holds its last answer")

    def test_every_answered_transition_is_recorded_once(self):
        for name, lines in (("one", ["POLL_CONCURRENCY=1"]),
                            ("many", ["POLL_CONCURRENCY=16"]),
                            ("group", ["POLL_CONCURRENCY=16", "POLL_GROUP=kill"])):
            with self.subTest(mode=name):
                self.judge(*self.run_mode(name, lines))


if __name__ == "__main__":
    main()
