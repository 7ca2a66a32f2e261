#!/usr/bin/env python3
# End-to-end: the service is killed (SIGKILL) at random moments while ports
# flip, and started again, in both poll modes. Every change it stored is in
# TB_LOG exactly once, next to its state row: no event twice, none missing.
import os
import random
import threading
import time

from harness import Inventory, ScratchDatabase, Service, ServiceTest, main, wait_until

KILLS = 20
ELEMENTS = 4
PORTS = 24
# The state that an event says a port went to.
STATE_OF_GRADE = {"Major": "2", "Info": "1", "Warning": "Error"}


def port_of(message):
    """The port entry inside an event message ("[..] 7 포트가 .." or "[..] 7포트 ..")."""
    rest = message.split("] ", 1)[1]
    return rest.split(" ", 1)[0].replace("포트", "")


class KillDuringBookkeeping(ServiceTest):

    def run_mode(self, el, name, setup_lines):
        work = os.path.join(self.work, name)
        os.makedirs(work)
        scratch = ScratchDatabase(work)
        self.addCleanup(scratch.drop)
        inv = Inventory(scratch.db)
        inv.config(cycle=1, timeout_ms=1000)
        ports = ",".join(str(p) for p in range(1, PORTS + 1))
        for e in range(ELEMENTS):
            inv.element("NE-%d" % e, "element %d" % e, el.addresses["e%d" % e], ports=ports)
        service = Service(work, scratch.name)
        with open(os.path.join(service.dir, "setup.ini"), "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in ["[SERVICE]", *setup_lines]))

        rng = random.Random(name)
        flipping = threading.Event()
        flipping.set()
        states = {"e%d" % e: {str(p): 1 for p in range(1, PORTS + 1)} for e in range(ELEMENTS)}

        def flip():
            # Half the ports of every element change every few tenths of a
            # second, so most polls have changes to store when the kill comes.
            while flipping.is_set():
                for element, ports_of in states.items():
                    for port in rng.sample(sorted(ports_of), PORTS // 2):
                        ports_of[port] = 3 - ports_of[port]
                    el.set_ports(element, dict(ports_of))
                time.sleep(0.3)

        flipper = threading.Thread(target=flip)
        flipper.start()
        bookkeeping_kills = 0
        try:
            for _ in range(KILLS):
                started = service.log().count("[SNMP Service 3.0  Insert]")
                service.start()
                # Kill once the first poll has begun its bookkeeping, at a
                # random moment within the next polls.
                wait_until(lambda: service.log().count("[SNMP Service 3.0  Insert]") > started
                           or service.proc.poll() is not None, 30, "the first bookkeeping line")
                self.assertIsNone(service.proc.poll(), "the service ended early")
                before = service.log().count("[SNMP Service 3.0  Insert]")
                time.sleep(rng.uniform(0.0, 1.2))
                service.proc.kill()
                service.proc.wait(10)
                if service.log().count("[SNMP Service 3.0  Insert]") > before:
                    bookkeeping_kills += 1
        finally:
            flipping.clear()
            flipper.join(10)

        # A last run without changes: every state reaches its row.
        service.start()
        service.wait_polls(3)
        self.assertEqual(service.stop(), 0)
        print("%s: %d of %d kills came while ports were being stored" % (name, bookkeeping_kills, KILLS))
        return inv, states

    def judge(self, inv, states):
        rows = inv.db.rows("SELECT ID_MGOBJ, NO_PORT, NO_STATE FROM TB_SNMP_PORT_INFO")
        self.assertEqual(len(rows), ELEMENTS * PORTS, "one row per port")
        stored = {(r[0], r[1]): r[2] for r in rows}
        expected = {("NE-%s" % element[1:], port): str(state)
                    for element, ports_of in states.items() for port, state in ports_of.items()}
        self.assertEqual(stored, expected, "the rows equal the elements")

        told = {}
        for ident, _, _, grade, message in inv.events():
            told.setdefault((ident, port_of(message)), []).append(STATE_OF_GRADE[grade])
        changes = 0
        for key, state in stored.items():
            sequence = told.get(key, [])
            changes += len(sequence)
            repeats = [i for i in range(1, len(sequence)) if sequence[i] == sequence[i - 1]]
            self.assertEqual(repeats, [], "%s told twice in a row (a duplicate or a lost "
                                          "change between): %s" % (key, sequence))
            # A first sighting that is up is the only change without an event.
            self.assertEqual(sequence[-1] if sequence else "1", state,
                             "%s: the last event does not match the row %s" % (key, sequence))
        self.assertGreater(changes, ELEMENTS * PORTS, "ports flipped while the service ran")

    def test_no_change_is_lost_or_told_twice(self):
        el = self.start_elements({"e%d" % e: {"community": "public",
                                              "ports": {str(p): 1 for p in range(1, PORTS + 1)}}
                                  for e in range(ELEMENTS)})
        for name, lines in (("one", ["POLL_CONCURRENCY=1"]), ("many", ["POLL_CONCURRENCY=16"])):
            with self.subTest(mode=name):
                inv, states = self.run_mode(el, name, lines)
                self.judge(inv, states)


if __name__ == "__main__":
    main()
