#!/usr/bin/env python3
# End-to-end: the service in console mode polls scripted elements whose port
# states change between cycles; checks events, state rows, log and requests.
import time

from harness import ServiceTest, main, wait_until, lit

IF = "1.3.6.1.2.1.2.2.1.8."
# Quotes, a backslash and Hangul: the element answers only when all of it
# arrives in the octets it expects (the ANSI code page on Windows).
COMMUNITY_A = "c-A'\\x 커뮤니티"


def up(port):
    return ("Info", "[장애 --> 정상] %s 포트가 복구되었습니다." % port)


def down(port):
    return ("Major", "[정상 --> 장애] %s 포트가 다운되었습니다." % port)


def failed(port):
    return ("Warning", "[정상 --> 장애] %s포트 SNMP 조회 실패." % port)


class PortEvents(ServiceTest):

    def test_changes_over_cycles(self):
        el = self.start_elements({
            # Sorts first, so it is polled before NE-ZH.
            "NE-00-SLOW": {"community": "public", "ports": {"1": 1}},
            "NE-A": {"community": COMMUNITY_A, "ports": {"1001": 1, "1002": 2, "1003": 1, "1004": 1}},
            "NE-B": {"community": "public", "silent": True},
            "NE-C": {"community": "public", "ports": {"1": 1}},
            "NE-D": {"community": "public", "ports": {"1000001": 1, "1000002": 1}},
            "NE-E": {"community": "public", "ports": {"3": 1}},
            "NE-G": {"community": "public", "ports": {"1": 1}},
            "NE-ZH": {"community": "public", "ports": {"1": 1, "2": 2}},
            "NE-F1": {"community": "public", "ports": {"1": 1}},
            "NE-F2": {"community": "public", "ports": {"1": 1}},
            "NE-F5": {"community": "public", "ports": {"1": 1}},
        })
        ip = el.addresses
        inv = self.inv
        inv.config(cycle=1, timeout_ms=500)
        inv.element("NE-00-SLOW", "slow", ip["NE-00-SLOW"])
        inv.element("NE-A", "A 국사 1호기", ip["NE-A"], community=COMMUNITY_A, ports="1,2,3,4",
                    oid_flag="Y", oid_value=1000, firmware="2018")
        inv.element("NE-B", "B", ip["NE-B"], ports="1,2", kind="0007")
        inv.element("NE-C", "C", ip["NE-C"], firmware="2017", kind="0009")
        inv.element("NE-D", "D", ip["NE-D"], ports=" 1 , 2 ", firmware="2018", oid_flag="y", oid_value=7)
        inv.element("NE-E", "E", ip["NE-E"], ports="3", firmware="")
        inv.element("NE-G", "G", ip["NE-G"], machine_rows=2)
        inv.element("NE-ZH", "H", ip["NE-ZH"], ports="1")
        # Filtered out: not visible, another kind, no address, no SNMP row.
        inv.element("NE-F1", "F1", ip["NE-F1"], visible="N")
        inv.element("NE-F2", "F2", ip["NE-F2"], kind="0001")
        inv.element("NE-F3", "F3", "")
        inv.element("NE-F4", "F4", None)
        inv.element("NE-F5", "F5", ip["NE-F5"], snmp_row=False)

        svc = self.start_service()
        svc.wait_polls(2)

        # -- first sightings
        self.assertEqual(inv.events("NE-A"), [("NE-A", "A 국사 1호기", ip["NE-A"]) + down("2")])
        self.assertEqual([e[3:] for e in inv.events("NE-B")], [failed("1"), failed("2")])
        for quiet in ("NE-C", "NE-D", "NE-E", "NE-G", "NE-ZH", "NE-00-SLOW"):
            self.assertEqual(inv.events(quiet), [], quiet)
        states = inv.states()
        expected = {("NE-A", "1"): "1", ("NE-A", "2"): "2", ("NE-A", "3"): "1", ("NE-A", "4"): "1",
                    ("NE-B", "1"): "Error", ("NE-B", "2"): "Error", ("NE-C", "1"): "1",
                    ("NE-D", "1"): "1", ("NE-D", "2"): "1", ("NE-E", "3"): "1", ("NE-G", "1"): "1",
                    ("NE-ZH", "1"): "1", ("NE-00-SLOW", "1"): "1"}
        self.assertEqual({k: v[0] for k, v in states.items()}, expected)
        self.assertEqual(states[("NE-A", "1")][1], ip["NE-A"], "address column of the state row")
        self.assertEqual(inv.state_rows("NE-G", "1"), "1", "one state row for a device listed twice")

        # -- the interface indexes that the elements were asked for
        def asked(name):
            return sorted({r["oid"] for r in el.requests(name)})
        self.assertEqual(asked("NE-A"), [IF + "1001", IF + "1002", IF + "1003", IF + "1004"])
        self.assertEqual(asked("NE-D"), [IF + "1000001", IF + "1000002"])
        self.assertEqual(asked("NE-C"), [IF + "1"])
        self.assertEqual(asked("NE-E"), [IF + "3"])
        self.assertEqual(asked("NE-B"), [IF + "1", IF + "2"])
        self.assertTrue(all(r["community"] == COMMUNITY_A for r in el.requests("NE-A")))
        for filtered in ("NE-F1", "NE-F2", "NE-F5"):
            self.assertEqual(el.requests(filtered), [], filtered)
        self.assertEqual(self.db.rows("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ LIKE 'NE-F%'"), [("0",)])

        log = svc.log()
        self.assertIn(" >>  NE-A >> A 국사 1호기 >> %s >> 1,2,3,4 >> 1000 >> Y\n" % ip["NE-A"], log)
        self.assertIn("  [SNMP Service 3.0  Insert] IP : %s  2  2\n" % ip["NE-A"], log)
        self.assertNotIn("c-A'", log, "a community reached the log")
        self.assertEqual(sum(1 for l in svc.log_lines() if " >>  NE-G >> " in l) % 2, 0,
                         "a device listed twice is listed twice in every load")
        device_order = [l.split(" >>  ")[1].split(" >> ")[0] for l in svc.log_lines() if " >>  NE-" in l]
        self.assertLess(device_order.index("NE-00-SLOW"), device_order.index("NE-ZH"),
                        "the server's order of the device list")

        # -- down, recovery, query failure, another number; a device listed twice
        el.set_ports("NE-A", {"1001": 2, "1002": 1, "1003": 7, "1004": 1})
        el.set("NE-C", silent=True)
        el.set_ports("NE-G", {"1": 2})
        svc.wait_polls(2)
        a2_time = inv.states()[("NE-A", "2")][2]
        self.assertEqual([e[3:] for e in inv.events("NE-A")], [down("2"), down("1"), up("2")])
        self.assertEqual([e[3:] for e in inv.events("NE-C")], [failed("1")])
        self.assertEqual([e[3:] for e in inv.events("NE-G")], [down("1")], "one event for a device listed twice")
        self.assertEqual(inv.states()[("NE-A", "3")][0], "7")
        self.assertIn("  [SNMP Service 3.0 Update] IP : 1  2  NE-A  1\n", svc.log())

        # -- back from another number, an empty answer, failure to down; and a
        #    port list edited while the poll runs, before the device reads it again
        el.set_ports("NE-A", {"1001": 2, "1002": 1, "1003": 1})  # 1004 unknown: empty value
        el.set("NE-C", silent=False, ports={"1": 2})
        # The database edits NE-ZH's port list the moment the service stores
        # NE-00-SLOW's new state: after this poll's load, before NE-ZH is polled.
        self.db.run("CREATE TRIGGER edit_port_list AFTER UPDATE ON TB_SNMP_PORT_INFO FOR EACH ROW "
                    "UPDATE TB_SNMPMACHINE_INFO SET NO_PORT = IF(NEW.ID_MGOBJ = 'NE-00-SLOW', '1,2', NO_PORT) "
                    "WHERE ID_MGOBJ = 'NE-ZH'")
        mark = len(el.requests())
        el.set_ports("NE-00-SLOW", {"1": 3})
        svc.wait_polls(2)
        # From the first answer with the new state to the next request of it.
        same_poll = []
        for r in el.requests()[mark:]:
            if r["element"] == "NE-00-SLOW":
                if same_poll:
                    break
                if r["values"] == [3]:
                    same_poll.append(("NE-00-SLOW", r["oid"]))
                continue
            if same_poll:
                same_poll.append((r["element"], r["oid"]))
        self.assertIn(("NE-ZH", IF + "2"), same_poll, "the edited port list counts in the running poll")
        self.db.run("DROP TRIGGER edit_port_list")
        self.assertEqual([e[3:] for e in inv.events("NE-A")], [down("2"), down("1"), up("2"), up("3")])
        self.assertEqual(inv.states()[("NE-A", "4")][0], "")
        self.assertEqual([e[3:] for e in inv.events("NE-C")], [failed("1"), down("1")])
        self.assertEqual([e[3:] for e in inv.events("NE-ZH")], [down("2")])

        # -- recoveries; unchanged ports keep their time
        el.set_ports("NE-A", {"1001": 1, "1002": 1, "1003": 1, "1004": 1})
        time.sleep(1)  # so that a rewritten DT_TIME would differ
        svc.wait_polls(3)
        self.assertEqual([e[3:] for e in inv.events("NE-A")],
                         [down("2"), down("1"), up("2"), up("3"), up("1"), up("4")])
        self.assertEqual(inv.states()[("NE-A", "2")][2], a2_time, "DT_TIME of an unchanged port")
        self.assertEqual(svc.log().count("[SNMP Service 3.0 Update] IP : 2  1  NE-A  2\n"), 1,
                         "one update for one change, none while the state stays")
        self.assertEqual([e[3:] for e in inv.events("NE-C")], [failed("1"), down("1")])
        self.assertEqual(len(inv.events("NE-B")), 2, "a port that keeps failing is reported once")

        # -- a load without rows polls the devices of the last load again
        self.db.run("DELETE FROM tb_alarm_configuration_info")
        svc.wait_polls(1)
        loads_before = svc.log().count(" >>  NE-A >> ")
        el.set_ports("NE-A", {"1001": 2, "1002": 1, "1003": 1, "1004": 1})
        svc.wait_polls(2)
        self.assertEqual(inv.events("NE-A")[-1][3:], down("1"))
        self.assertEqual(svc.log().count(" >>  NE-A >> "), loads_before, "no device lines without rows")

        self.stop_service()
        self.assertEqual(self.db.rows("SELECT COUNT(*) FROM TB_LOG WHERE ID_MGOBJ LIKE 'NE-F%'"), [("0",)])


if __name__ == "__main__":
    main()
