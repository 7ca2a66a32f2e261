#!/usr/bin/env python3
# End-to-end: the same elements polled with one GET in flight and with many
# leave the same rows, events and log lines; a stop still ends soon.
import os
import signal
import subprocess

from harness import Inventory, ScratchDatabase, Service, ServiceTest, main, wait_until

TIMEOUT_MS = 300


def write_setup(service, lines):
    with open(os.path.join(service.dir, "setup.ini"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in ["[SERVICE]", *lines]))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def poll_texts(log):
    """The polls of a log without their time stamps: the polls that a stop
    cut short are left out and a poll that repeats the one before it counts
    once, so that runs of different lengths compare."""
    polls, current = [], None
    for line in log.split("\n"):
        if " ServiceExecute  " in line:
            current = []
            polls.append(current)
        elif current is not None and len(line) > 23:
            current.append(line[23:])
    whole = [p for p in polls if not any("stop requested" in line for line in p)]
    return [p for i, p in enumerate(whole) if i == 0 or p != whole[i - 1]]


class PollModes(ServiceTest):

    def run_mode(self, el, name, setup_lines):
        """Two runs of the service on a database of its own: the elements'
        first answers, then their changed ones. Returns what was left."""
        work = os.path.join(self.work, name)
        os.makedirs(work)
        scratch = ScratchDatabase(work)
        self.addCleanup(scratch.drop)
        inv = Inventory(scratch.db)
        inv.config(cycle=1, timeout_ms=TIMEOUT_MS)
        ip = el.addresses
        inv.element("NE-A-LIVE", "live", ip["live"], ports="1,2")
        inv.element("NE-B-DOWN", "down", ip["down"], ports="1,2")
        inv.element("NE-C-RECOVER", "recover", ip["recover"], ports="1")
        inv.element("NE-D-SILENT", "silent", ip["silent"], ports="1,2")
        inv.element("NE-E-NOSUCH", "nosuch", ip["nosuch"], ports="1,5")
        inv.element("NE-F-COMMUNITY", "community", ip["community"], community="wrong")
        inv.element("NE-G-TWICE", "twice", ip["twice"], ports="1,1", machine_rows=2)
        inv.element("NE-H-BAD", "bad", ip["bad"], ports="1,x,2")
        inv.element("NE-I-AFTER", "after", ip["after"])

        el.set_ports("live", {"1": 1, "2": 1})
        el.set_ports("down", {"1": 1, "2": 2})
        el.set_ports("recover", {"1": 2})
        el.set("silent", silent=True, ports={"1": 1, "2": 1})
        el.set_ports("twice", {"1": 1})
        mark = len(el.requests())

        service = Service(work, scratch.name)
        write_setup(service, setup_lines)
        setup_before = read_bytes(os.path.join(service.dir, "setup.ini"))
        self.addCleanup(service.stop)
        for run in range(2):
            if run == 1:
                el.set_ports("down", {"1": 2, "2": 2})
                el.set_ports("recover", {"1": 1})
                el.set("silent", silent=False)
                el.set_ports("twice", {"1": 7})
            service.start()
            service.wait_polls(2)
            self.assertEqual(service.stop(), 0)

        after = [r["element"] for r in el.requests()[mark:]]
        self.assertNotIn("after", after, "an element after the bad entry was asked")
        self.assertTrue(read_bytes(os.path.join(service.dir, "setup.ini"))
                        .startswith(setup_before), "setup.ini lines were rewritten")
        events = scratch.db.rows("SELECT ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE "
                                 "FROM TB_LOG ORDER BY NO_SEQ")
        states = scratch.db.rows("SELECT ID_MGOBJ, NO_IPADDR, NO_PORT, NO_STATE FROM TB_SNMP_PORT_INFO "
                                 "ORDER BY ID_MGOBJ, NO_PORT, NO_STATE")
        return events, states, poll_texts(service.log())

    def test_many_gets_in_flight_leave_what_one_at_a_time_leaves(self):
        el = self.start_elements({
            "live": {"community": "public", "ports": {}},
            "down": {"community": "public", "ports": {}},
            "recover": {"community": "public", "ports": {}},
            "silent": {"community": "public", "ports": {}},
            "nosuch": {"community": "public", "ports": {"1": 1}},
            "community": {"community": "public", "ports": {"1": 1}},
            "twice": {"community": "public", "ports": {}},
            "bad": {"community": "public", "ports": {"1": 1, "2": 1}},
            "after": {"community": "public", "ports": {"1": 1}},
        })
        one = self.run_mode(el, "one", [])
        many = self.run_mode(el, "many", ["POLL_CONCURRENCY=8"])
        events, states, polls = one
        self.assertEqual(many[0], events, "events")
        self.assertEqual(many[1], states, "state rows")
        self.assertEqual(many[2], polls, "log lines of the polls")

        # What the table is meant to cover did happen.
        grades = [(e[0], e[3]) for e in events]
        for expected in [("NE-B-DOWN", "Major"), ("NE-C-RECOVER", "Major"), ("NE-D-SILENT", "Warning"),
                         ("NE-F-COMMUNITY", "Warning"), ("NE-C-RECOVER", "Info"),
                         ("NE-D-SILENT", "Info")]:
            self.assertIn(expected, grades)
        self.assertEqual(grades.count(("NE-B-DOWN", "Major")), 2, "port 2 first seen down, port 1 later")
        self.assertIn(("NE-E-NOSUCH", "127.0.0.0", "5", ""),
                      [(s[0], "127.0.0.0", s[2], s[3]) for s in states])
        self.assertIn(("NE-G-TWICE", "1", "7"), [(s[0], s[2], s[3]) for s in states])
        self.assertEqual(sum(1 for s in states if s[0] == "NE-G-TWICE"), 1)
        self.assertFalse(any(s[0] == "NE-I-AFTER" for s in states))
        self.assertTrue(any("SNMPProcess 'x' is not a valid integer value[" in line
                            for poll in polls for line in poll))

    def test_stop_with_many_gets_in_flight(self):
        timeout_ms = 3000
        names = ["S%d" % i for i in range(6)]
        el = self.start_elements({name: {"community": "public", "silent": True} for name in names})
        self.inv.config(cycle=1, timeout_ms=timeout_ms)
        for name in names:
            self.inv.element("NE-" + name, name, el.addresses[name])
        self.service = Service(self.work, self.scratch.name)
        write_setup(self.service, ["POLL_CONCURRENCY=4"])
        self.addCleanup(self._stop_service)
        self.service.start()
        wait_until(lambda: len(el.requests()) >= 4, 30, "four GETs in flight", 0.02)

        self.service.proc.send_signal(signal.SIGTERM)
        bound = timeout_ms / 1000 + 1 + 2
        try:
            code = self.service.proc.wait(bound)
        except subprocess.TimeoutExpired:
            self.fail("still running %.0f s after the stop request" % bound)
        self.assertEqual(code, 0)
        # Stored: the elements before the stop, in list order; GETs that were
        # sent for the others leave no row and no event.
        stored = sorted(key[0] for key in self.inv.states())
        self.assertEqual(stored, ["NE-" + n for n in names[:len(stored)]])
        self.assertLess(len(stored), len(names))
        self.assertEqual(sorted(e[0] for e in self.inv.events()), stored)
        self.assertIn("SNMPProcess stop requested, the rest of the poll is skipped[", self.service.log())


if __name__ == "__main__":
    main()
