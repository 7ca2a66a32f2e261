#!/usr/bin/env python3
# End-to-end: the database goes away in the middle of a poll and comes back;
# the service reconnects and the change it saw is recorded once, not lost.
from harness import ServiceTest, TcpProxy, DB_HOST, main, wait_until
from harness import address_candidates


class DatabaseRestart(ServiceTest):

    def test_reconnects_and_keeps_the_change(self):
        el = self.start_elements({"P": {"community": "public", "ports": {"1": 1}}})
        self.inv.config(cycle=1, timeout_ms=1500)
        self.inv.element("NE-P", "P", el.addresses["P"], ports="1")
        proxy = TcpProxy(address_candidates(), DB_HOST)
        self.addCleanup(proxy.stop)

        svc = self.start_service(db_host=proxy.address)
        svc.wait_polls(2)
        self.assertEqual(self.inv.states()[("NE-P", "1")][0], "1")

        # The port goes down while the service waits for the element's reply;
        # the database is gone by the time the reply arrives.
        seen = len(el.requests("P"))
        el.set("P", ports={"1": 2}, delay_ms=1200)
        wait_until(lambda: len(el.requests("P")) > seen, 20, "the next request", 0.01)
        proxy.stop()
        svc.wait_polls(3)
        self.assertIn(" >> getSNMPList ", svc.log())
        el.set("P", delay_ms=0)

        proxy.start()
        connects = svc.log().count("접속 성공")
        wait_until(lambda: self.inv.events("NE-P"), 30, "the event after the restart", 0.2)
        svc.wait_polls(2)
        self.assertGreater(svc.log().count("접속 성공"), connects, "reconnected")
        self.assertEqual([e[3] for e in self.inv.events("NE-P")], ["Major"])
        self.assertEqual(self.inv.states()[("NE-P", "1")][0], "2")
        self.stop_service()


if __name__ == "__main__":
    main()
