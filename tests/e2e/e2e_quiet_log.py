#!/usr/bin/env python3
# End-to-end: setup.ini's LOG_UNCHANGED_PORTS=0 leaves out the per-port line
# of ports that neither changed nor failed, and the element-list line of an
# element whose ports all did, and nothing else.
import os
import re

from harness import Service, ServiceTest, main

PORT_LINE = re.compile(r"\[SNMP Service 3\.0  Insert\] IP : \S+  (\d+)  (\S+)$")


class QuietLog(ServiceTest):

    def run_polls(self, setup, el):
        work = os.path.join(self.work, "run-%d" % len(os.listdir(self.work)))
        os.makedirs(work)
        service = Service(work, self.scratch.name)
        if setup is not None:
            with open(os.path.join(service.dir, "setup.ini"), "w", newline="") as f:
                f.write("[SERVICE]\r\n%s\r\n" % setup)
        self.addCleanup(service.stop)
        self.db.run("DELETE FROM TB_SNMP_PORT_INFO; DELETE FROM TB_LOG")
        el.set_ports("A", {"1": 1, "2": 1})
        service.start()
        service.wait_polls(2)
        # Port 2 goes down and stays down for the polls after.
        el.set_ports("A", {"1": 1, "2": 2})
        service.wait_polls(4)
        self.assertEqual(service.stop(), 0)
        lines = service.log_lines()
        per_port = [m.groups() for m in map(PORT_LINE.search, lines) if m]
        # Where the stop lands (between polls or inside one) is timing, not
        # the setting: its line is left out of the comparison.
        others = [line for line in lines if not PORT_LINE.search(line) and " ServiceExecute " not in line
                  and "SNMPProcess stop requested" not in line]
        self.last_lines = lines
        return per_port, others, service.polls()

    def test_unchanged_ports_leave_no_line_and_every_other_line_stays(self):
        el = self.start_elements({"A": {"community": "public", "ports": {"1": 1, "2": 1}},
                                  "S": {"community": "public", "silent": True}})
        self.inv.config(cycle=1, timeout_ms=300)
        self.inv.element("NE-A", "A", el.addresses["A"], ports="1,2")
        # Port 3 of a silent element fails on every poll.
        self.inv.element("NE-S", "S", el.addresses["S"], ports="3")

        every, every_others, _ = self.run_polls(None, el)
        quiet, quiet_others, polls = self.run_polls("LOG_UNCHANGED_PORTS=0", el)
        quiet_lines = self.last_lines
        # By default every port has its line on every poll.
        self.assertGreaterEqual(every.count(("1", "1")), 5)
        # Quiet: a port's first poll stores its row, a change and every
        # failure keep their lines; a steady port has no more.
        self.assertEqual(quiet.count(("1", "1")), 1, quiet)
        self.assertEqual(quiet.count(("2", "1")), 1, quiet)
        self.assertEqual(quiet.count(("2", "2")), 1, quiet)
        self.assertGreaterEqual(len([p for p in quiet if p[0] == "3"]), polls - 1, quiet)
        self.assertTrue(all(p[1] == "Error" for p in quiet if p[0] == "3"), quiet)
        # The other lines (element list, update lines, connects) are the same
        # kinds both ways.
        shape = lambda lines: {re.sub(r"[0-9.:-]+", "#", line) for line in lines if line.strip()}
        self.assertEqual(shape(quiet_others), shape(every_others))
        # The element list: every element on every poll by default; quiet,
        # an element only on the polls where one of its ports has a line
        # (A: its first poll and the change), each before its port lines.
        listed = lambda lines, name: len([line for line in lines if " >>  %s >> " % name in line])
        self.assertGreaterEqual(listed(every_others, "NE-A"), 5)
        self.assertEqual(listed(quiet_others, "NE-A"), 2, quiet_others)
        self.assertGreaterEqual(listed(quiet_others, "NE-S"), polls - 1, quiet_others)
        order = [("list" if " >>  NE-A >> " in line else m.group(1))
                 for line in quiet_lines for m in [PORT_LINE.search(line)]
                 if " >>  NE-A >> " in line or (m and m.group(1) in ("1", "2"))]
        self.assertEqual(order, ["list", "1", "2", "list", "2"], order)


if __name__ == "__main__":
    main()
