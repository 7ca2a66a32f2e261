#!/usr/bin/env python3
# End-to-end: events that TB_LOG does not take leave a trace. A refusing table
# names each missed event in the log file and the outage once in the system
# log; an event whose values do not fit is named there and the state moves on.
from harness import ServiceTest, main


def down(port):
    return "[정상 --> 장애] %s 포트가 다운되었습니다." % port


class EventsRefused(ServiceTest):

    def system_log(self):
        with open(self.service.output, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def test_missed_events_are_named(self):
        long_name = "L" * 30
        el = self.start_elements({"S": {"community": "public", "ports": {"1": 1}},
                                  "L": {"community": "public", "ports": {"1": 1}}})
        ip = el.addresses
        self.inv.config(cycle=1, timeout_ms=1000)
        self.inv.element("NE-S", "S", ip["S"], ports="1")
        self.inv.element("NE-L", long_name, ip["L"], ports="1")
        # The operators' TB_LOG is narrower than the inventory's names.
        self.db.run("ALTER TABLE TB_LOG MODIFY NM_MGOBJ VARCHAR(10)")
        svc = self.start_service()
        svc.wait_polls(2)

        # -- values that do not fit: named in the system log, the state moves on
        el.set_ports("L", {"1": 2})
        svc.wait_polls(3)
        self.assertEqual(self.inv.states()[("NE-L", "1")][0], "2")
        self.assertEqual(self.inv.events("NE-L"), [])
        dropped = ("Event dropped, a value does not fit TB_LOG (Data too long for column 'NM_MGOBJ' "
                   "at row 1): ID_MGOBJ=NE-L NM_MGOBJ=%s NO_IPADDR=%s NO_PORT=1 CD_GRADE=Major "
                   "MESSAGE=%s\n" % (long_name, ip["L"], down("1")))
        self.assertEqual(self.system_log().count(dropped), 1, self.system_log())

        # -- a refusing table: a change that comes and goes within the outage
        self.db.run("CREATE TRIGGER refuse_events BEFORE INSERT ON TB_LOG FOR EACH ROW "
                    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'events refused'")
        el.set_ports("S", {"1": 2})
        svc.wait_polls(3)
        el.set_ports("S", {"1": 1})
        svc.wait_polls(2)
        missed = (" // ID_MGOBJ=NE-S NM_MGOBJ=S NO_IPADDR=%s NO_PORT=1 CD_GRADE=Major MESSAGE=%s\n"
                  % (ip["S"], down("1")))
        self.assertGreaterEqual(svc.log().count(missed), 2, "each try names the event")
        self.assertEqual(self.inv.states()[("NE-S", "1")][0], "1")

        self.db.run("DROP TRIGGER refuse_events")
        el.set_ports("S", {"1": 2})
        svc.wait_polls(2)
        self.assertEqual([e[3:] for e in self.inv.events("NE-S")], [("Major", down("1"))])
        self.stop_service()

        reports = self.system_log()
        self.assertEqual(reports.count("Events cannot be stored in TB_LOG (events refused)"), 1, reports)
        self.assertEqual(reports.count("First: ID_MGOBJ=NE-S NM_MGOBJ=S NO_IPADDR=%s NO_PORT=1 "
                                       "CD_GRADE=Major MESSAGE=%s\n" % (ip["S"], down("1"))), 1, reports)
        self.assertEqual(reports.count("Events are stored in TB_LOG again\n"), 1, reports)


if __name__ == "__main__":
    main()
