#!/usr/bin/env python3
# End-to-end: with SNMP_RETRIES a lossy network raises no false alarm, while
# an element that answers nothing still gets its Warnings at its first poll.
import collections
import os

from harness import Elements, Service, ServiceTest, main

TIMEOUT_MS = 300
RETRIES = 3
PORTS = 8
# More elements than the test range of the other end-to-end tests holds.
ADDRESS_RANGE = "127.0.29.1-127.0.29.254"


def write_setup(service, lines):
    with open(os.path.join(service.dir, "setup.ini"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in ["[SERVICE]", *lines]))


class Retries(ServiceTest):

    def run_lossy(self, elements, polls, setup_lines):
        """`elements` answering elements that drop 2 % of their requests and
        one silent element, all of PORTS ports up, polled at least `polls`
        whole times with SNMP_RETRIES=RETRIES."""
        ports = {str(p): 1 for p in range(1, PORTS + 1)}
        names = ["L%03d" % i for i in range(elements)]
        hosted = {name: {"community": "public", "ports": ports, "drop_rate": 0.02} for name in names}
        hosted["silent"] = {"community": "public", "ports": ports, "silent": True}
        el = self.start_elements_in(hosted)
        self.inv.config(cycle=1, timeout_ms=TIMEOUT_MS)
        port_list = ",".join(ports)
        for name in names + ["silent"]:
            self.inv.element("NE-" + name, name, el.addresses[name], ports=port_list)
        self.service = Service(self.work, self.scratch.name)
        write_setup(self.service, ["SNMP_RETRIES=%d" % RETRIES, *setup_lines])
        self.addCleanup(self._stop_service)
        self.service.start()
        self.service.wait_polls(polls + 1, timeout=300)
        self.stop_service()

        events = self.inv.events()
        false_alarms = [e for e in events if e[0] != "NE-silent"]
        self.assertEqual(false_alarms, [], "events of ports that stayed up")
        silent = [e for e in events if e[0] == "NE-silent"]
        self.assertEqual([e[3] for e in silent], ["Warning"] * PORTS, "one Warning per silent port")
        states = self.inv.states()
        self.assertEqual({k: v[0] for k, v in states.items() if k[0] == "NE-silent"},
                         {("NE-silent", p): "Error" for p in ports})
        self.assertEqual({v[0] for k, v in states.items() if k[0] != "NE-silent"}, {"1"})

        requests = el.requests()
        # The elements did drop requests, and the retries made up for them.
        self.assertTrue(any(r["dropped"] for r in requests), "no request was dropped")
        tries = collections.Counter((r["element"], r["request_id"]) for r in requests)
        self.assertLessEqual(max(tries.values()), RETRIES + 1, "a GET went more than 1 + retries times")
        self.assertTrue(any(n > 1 for k, n in tries.items() if k[0] != "silent"))
        # A silent element costs each GET all its tries, and no more: only the
        # GETs in flight when the service stopped may have had fewer.
        silent_tries = [n for k, n in tries.items() if k[0] == "silent"]
        self.assertGreaterEqual(len(silent_tries), polls * PORTS)
        self.assertLessEqual(sum(1 for n in silent_tries if n != RETRIES + 1), PORTS)

    def start_elements_in(self, elements):
        el = Elements(self.work, elements, ADDRESS_RANGE, seed=29)
        self.addCleanup(el.stop)
        return el

    def test_pipelined_lossy_elements_raise_no_false_alarm(self):
        self.run_lossy(200, 10, ["POLL_CONCURRENCY=256"])

    def test_one_at_a_time_lossy_elements_raise_no_false_alarm(self):
        # One GET at a time waits out every dropped request: fewer elements.
        self.run_lossy(10, 3, [])


if __name__ == "__main__":
    main()
