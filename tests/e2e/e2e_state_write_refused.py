#!/usr/bin/env python3
# End-to-end: the state table refuses updates for a few cycles while ports go
# down; each change is still reported once, and the states catch up after.
from harness import ServiceTest, main


class StateWriteRefused(ServiceTest):

    def test_each_change_is_reported_once(self):
        el = self.start_elements({"S": {"community": "public", "ports": {"1": 1, "2": 1, "3": 1}}})
        self.inv.config(cycle=1, timeout_ms=1000)
        self.inv.element("NE-S", "S", el.addresses["S"], ports="1,2,3")
        svc = self.start_service()
        svc.wait_polls(2)
        self.assertEqual({k: v[0] for k, v in self.inv.states().items()},
                         {("NE-S", "1"): "1", ("NE-S", "2"): "1", ("NE-S", "3"): "1"})

        self.db.run("CREATE TRIGGER refuse_state BEFORE UPDATE ON TB_SNMP_PORT_INFO FOR EACH ROW "
                    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'state refused'")
        el.set_ports("S", {"1": 2, "2": 2, "3": 1})
        svc.wait_polls(4)
        self.assertGreaterEqual(svc.log().count("  Reflash_SNMPTable state refused\n"), 6,
                                "two ports refused in three polls")
        self.assertEqual({k: v[0] for k, v in self.inv.states().items()},
                         {("NE-S", "1"): "1", ("NE-S", "2"): "1", ("NE-S", "3"): "1"})

        self.db.run("DROP TRIGGER refuse_state")
        svc.wait_polls(2)
        self.assertEqual([e[3:] for e in self.inv.events("NE-S")],
                         [("Major", "[정상 --> 장애] 1 포트가 다운되었습니다."),
                          ("Major", "[정상 --> 장애] 2 포트가 다운되었습니다.")])
        self.assertEqual({k: v[0] for k, v in self.inv.states().items()},
                         {("NE-S", "1"): "2", ("NE-S", "2"): "2", ("NE-S", "3"): "1"})
        self.stop_service()


if __name__ == "__main__":
    main()
