#!/usr/bin/env python3
# End-to-end: inventory content as outside input. Odd port lists end the poll
# with the conversion log line; quotes, backslashes and Korean text in names
# and communities travel unchanged; an address that does not resolve is "Error";
# control characters reach the log escaped and the rows unchanged; a reply
# timeout that is not positive makes every port "Error".
from harness import ServiceTest, main, lit

IF = "1.3.6.1.2.1.2.2.1.8."


def sql_text(value):
    """A text with control characters as an SQL expression of plain literals."""
    parts, plain = [], ""
    for c in value:
        if ord(c) < 0x20:
            if plain:
                parts.append(lit(plain))
            parts.append("CHAR(%d)" % ord(c))
            plain = ""
        else:
            plain += c
    if plain:
        parts.append(lit(plain))
    return "CONCAT(%s)" % ", ".join(parts)


class BadInventory(ServiceTest):

    def test_odd_content_ends_in_log_line_or_error_state(self):
        community = "공용'\\\"c"
        ident = "NE-K1'x\\"
        name = "국사 'Q\\名 \"1\""
        el = self.start_elements({
            "K1": {"community": community, "ports": {"1": 1, "2": 2}},
            "BAD": {"community": "public", "ports": {str(i): 1 for i in range(1, 10)}},
        })
        ip = el.addresses
        inv = self.inv
        inv.config(cycle=1, timeout_ms=300)
        # The device ids sort in the order the server returns them: the odd
        # port lists stand last, so the other devices are polled every cycle.
        inv.element(ident, name, ip["K1"], community=community, ports='"1", 2')
        inv.element("NE-U", "unresolvable", "no.such.host.invalid", ports="1")
        inv.element("NE-ZZ-BAD", "bad", ip["BAD"], ports="1")

        svc = self.start_service()
        svc.wait_polls(2)
        self.assertEqual(inv.events(ident), [(ident, name, ip["K1"], "Major",
                                              "[정상 --> 장애] 2 포트가 다운되었습니다.")])
        self.assertEqual(inv.events("NE-U"), [("NE-U", "unresolvable", "no.such.host.invalid", "Warning",
                                               "[정상 --> 장애] 1포트 SNMP 조회 실패.")])
        states = inv.states()
        self.assertEqual(states[(ident, "1")][0], "1", "the community reached the element unchanged")
        self.assertEqual(states[("NE-U", "1")][0], "Error")
        self.assertNotIn(community, svc.log())

        cases = [
            # port list, conversion error text or None, ports with a state row afterwards
            ("1,abc,2", "'abc' is not a valid integer value", ["1"]),
            ("99999999999", "'99999999999' is not a valid integer value", ["1"]),
            ("1,2,", "'' is not a valid integer value", ["1", "2"]),
            ("3'; DELETE FROM TB_LOG; --", "'3';' is not a valid integer value", ["1", "2"]),
            ('"4",5', None, ["1", "2", "4", "5"]),
            ("0x6, $7", None, ["1", "2", "4", "5", "0x6", "$7"]),
        ]
        for ports, error, rows in cases:
            with self.subTest(ports=ports):
                inv.set_ports("NE-ZZ-BAD", ports)
                svc.wait_polls(2)
                line = "  SNMPProcess %s[%s]" % (error, ip["BAD"])
                if error:
                    self.assertIn(line + "\n", svc.log())
                got = sorted(p for (i, p) in inv.states() if i == "NE-ZZ-BAD")
                self.assertEqual(got, sorted(rows))
        self.assertIn(IF + "7", {r["oid"] for r in el.requests("BAD")})

        # A firmware text that is no integer ends the poll at that device.
        self.db.run("UPDATE TB_MGMACHINE_INFO SET FW_VERSION = 'abc' WHERE ID_MGOBJ = 'NE-ZZ-BAD'")
        svc.wait_polls(2)
        self.assertIn("  SNMPProcess 'abc' is not a valid integer value[%s]\n" % ip["BAD"], svc.log())

        self.stop_service()
        self.assertEqual(len(inv.events()), 2, "events survive; no statement was changed by the content")
        self.assertEqual(inv.events(ident)[0][1], name)

    def test_control_characters_cannot_forge_log_lines(self):
        forged = "\r\n2026-01-01 00:00:00.000  forged %s line"
        el = self.start_elements({"X1": {"community": "public", "ports": {"1": 1}}})
        ip = el.addresses["X1"]
        self.inv.config(cycle=1, timeout_ms=300)
        name = "N" + forged % "name"
        ports = '1,"%s"' % (forged % "port")
        address = ip + forged % "address" + "\0"
        # Polled first: the port entry of NE-X1 ends the poll.
        self.inv.element("NE-A2", "A2", "placeholder", ports="1")
        self.inv.element("NE-X1", "placeholder", ip, ports="placeholder")
        # The SQL text carries control characters as CHAR(n): the command-line
        # client would take a CR or a NUL in it for its own.
        self.db.run("UPDATE TB_MGOBJ_INFO SET NM_MGOBJ = %s WHERE ID_MGOBJ = 'NE-X1';"
                    "UPDATE TB_SNMPMACHINE_INFO SET NO_PORT = %s WHERE ID_MGOBJ = 'NE-X1';"
                    "UPDATE TB_MGMACHINE_INFO SET NO_IPADDR = %s WHERE ID_MGOBJ = 'NE-A2'"
                    % (sql_text(name), sql_text(ports), sql_text(address)))

        svc = self.start_service()
        svc.wait_polls(2)
        escaped = "\\r\\n2026-01-01 00:00:00.000  forged %s line"
        log = svc.log()
        self.assertIn(" >>  NE-X1 >> N%s >> %s >> 1,\"%s\" >> " % (escaped % "name", ip, escaped % "port"),
                      log)
        self.assertIn(" >>  NE-A2 >> A2 >> %s%s\\x00 >> 1 >> " % (ip, escaped % "address"), log)
        self.assertIn("  SNMPProcess '%s' is not a valid integer value[%s]\n" % (escaped % "port", ip), log)
        self.assertIn("  [SNMP Service 3.0  Insert] IP : %s%s\\x00  1  " % (ip, escaped % "address"), log)
        for line in svc.log_lines():
            self.assertFalse(line.startswith("2026-01-01 00:00:00.000"), repr(line))
        # The rows keep the inventory's text as it is.
        self.assertEqual(self.db.rows("SELECT HEX(NO_IPADDR) FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = 'NE-A2'"),
                         [(address.encode("utf-8").hex().upper(),)])
        self.stop_service()

    def test_reply_timeout_that_is_not_positive(self):
        # The element answers after 200 ms: only a positive timeout waits
        # for it, so the other values leave it no time at all.
        el = self.start_elements({"T": {"community": "public", "ports": {"1": 1}, "delay_ms": 200}})
        inv = self.inv
        inv.config(cycle=1, timeout_ms=1500)
        inv.element("NE-T", "T", el.addresses["T"], ports="1")
        svc = self.start_service()
        svc.wait_polls(2)
        self.assertEqual(inv.states()[("NE-T", "1")][0], "1")

        failed = ("Warning", "[정상 --> 장애] 1포트 SNMP 조회 실패.")
        recovered = ("Info", "[장애 --> 정상] 1 포트가 복구되었습니다.")
        cases = [
            # NO_SNMP_TIME_OUT, state row afterwards, events added
            ("NULL", "Error", [failed]),
            ("1500", "1", [recovered]),
            ("0", "Error", [failed]),
            ("1500", "1", [recovered]),
            ("-1", "Error", [failed]),
            ("1500", "1", [recovered]),
        ]
        for timeout, state, added in cases:
            with self.subTest(timeout=timeout):
                before = len(inv.events())
                asked = len(el.requests("T"))
                self.db.run("UPDATE tb_alarm_configuration_info SET NO_SNMP_TIME_OUT = %s" % timeout)
                svc.wait_polls(2)
                self.assertEqual(inv.states()[("NE-T", "1")][0], state)
                self.assertEqual([e[3:] for e in inv.events()[before:]], added)
                self.assertGreater(len(el.requests("T")), asked, "the request is still sent")
        self.stop_service()


if __name__ == "__main__":
    main()
