#!/usr/bin/env python3
# End-to-end: three instances, each with its own POLL_PARTITION, share one
# inventory and one database: every element is polled by one of them, every
# change is written once, also across a restart of one instance.
import os
import re

from harness import Service, ServiceTest, main

PARTS = 3
ELEMENTS = ["NE-P%02d" % i for i in range(12)]


def part_of(ident):
    """FNV-1a, 32 bits, of the UTF-8 octets, modulo the number of parts."""
    h = 2166136261
    for octet in ident.encode("utf-8"):
        h = ((h ^ octet) * 16777619) & 0xFFFFFFFF
    return h % PARTS


def down(port):
    return ("Major", "[정상 --> 장애] %s 포트가 다운되었습니다." % port)


def up(port):
    return ("Info", "[장애 --> 정상] %s 포트가 복구되었습니다." % port)


class PollPartitions(ServiceTest):

    def start_instances(self):
        self.instances = []
        for k in range(PARTS):
            work = os.path.join(self.work, "part%d" % k)
            os.makedirs(work)
            service = Service(work, self.scratch.name)
            with open(os.path.join(service.dir, "setup.ini"), "w", newline="") as f:
                f.write("[SERVICE]\r\nPOLL_PARTITION=%d/%d\r\n" % (k, PARTS))
            self.addCleanup(service.stop)
            service.start()
            self.instances.append(service)

    def round_of_polls(self, instances=None):
        """Until every instance has polled at least once after the call."""
        for service in instances or self.instances:
            service.wait_polls(2)

    def insert_lines(self, service, address):
        return len(re.findall(r"  \[SNMP Service 3\.0  Insert\] IP : %s  " % re.escape(address), service.log()))

    def test_three_instances_share_the_inventory(self):
        self.assertEqual(sorted({part_of(e) for e in ELEMENTS}), list(range(PARTS)), "every part has elements")
        el = self.start_elements({e: {"community": "public", "ports": {"1": 1, "2": 1}} for e in ELEMENTS})
        self.inv.config(cycle=1, timeout_ms=300)
        for e in ELEMENTS:
            self.inv.element(e, e, el.addresses[e], ports="1,2")
        self.start_instances()
        self.round_of_polls()

        # Each instance lists and polls its own part only.
        for k, service in enumerate(self.instances):
            listed = set(re.findall(r" >>  (NE-P\d\d) >> ", service.log()))
            self.assertEqual(listed, {e for e in ELEMENTS if part_of(e) == k}, "part %d" % k)

        # A change in every part: each is reported once, by its own instance.
        changed = [next(e for e in ELEMENTS if part_of(e) == k) for k in range(PARTS)]
        for e in changed:
            el.set_ports(e, {"1": 2, "2": 1})
        self.round_of_polls()
        for e in changed:
            self.assertEqual([ev[3:] for ev in self.inv.events(e)], [down("1")], e)
        self.assertEqual(len(self.inv.events()), len(changed))

        # One instance stopped: changes in its part wait; started again, its
        # first poll records them, once, and repeats nothing already reported.
        k = 1
        stopped = self.instances[k]
        self.assertEqual(stopped.stop(), 0)
        own = [e for e in ELEMENTS if part_of(e) == k]
        el.set_ports(changed[k], {"1": 1, "2": 1})
        el.set_ports(own[-1], {"1": 1, "2": 2})
        others = [s for s in self.instances if s is not stopped]
        self.round_of_polls(others)
        self.assertEqual([ev[3:] for ev in self.inv.events(changed[k])], [down("1")])
        stopped.start()
        self.round_of_polls()
        self.assertEqual([ev[3:] for ev in self.inv.events(changed[k])], [down("1"), up("1")])
        expected_own_last = [down("2")] if own[-1] != changed[k] else [down("1"), up("1"), down("2")]
        self.assertEqual([ev[3:] for ev in self.inv.events(own[-1])], expected_own_last)
        states = self.inv.states()
        self.assertEqual(states[(changed[k], "1")][0], "1")
        self.assertEqual(states[(own[-1], "2")][0], "2")
        self.assertEqual(len(states), 2 * len(ELEMENTS), "one row per element and port")

        for service in self.instances:
            self.assertEqual(service.stop(), 0)
        # Every GET came from the element's own instance: its requests are as
        # many as the bookkeeping lines for its address, all in that log.
        for e in ELEMENTS:
            counts = [self.insert_lines(s, el.addresses[e]) for s in self.instances]
            self.assertEqual([c for i, c in enumerate(counts) if i != part_of(e)], [0, 0], e)
            self.assertEqual(len(el.requests(e)), counts[part_of(e)], e)


if __name__ == "__main__":
    main()
