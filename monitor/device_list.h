// Device list: loads the monitored elements once per cycle and runs the port
// poll over them. Catches and logs its own failures; always returns.
#pragma once

#include "monitor/poll_options.h"
#include "monitor/port_poll.h"

inline constexpr char kDeviceListSql[] =
    " SELECT A.ID_MGOBJ,A.NM_MGOBJ, A.ID_PARENT, B.NO_IPADDR, C.NM_COMMUNITY, C.NO_PORT, "
    "FW_VERSION, NO_OID_VALUE, FG_OID_VALUE, NO_SNMP_TIME_OUT          "
    "FROM TB_MGOBJ_INFO A, TB_MGMACHINE_INFO B, TB_SNMPMACHINE_INFO C,  "
    "tb_alarm_configuration_info d                "
    "WHERE                                                                               "
    "A.ID_MGOBJ = B.ID_MGOBJ                                                    "
    "AND A.ID_MGOBJ = C.ID_MGOBJ                                                "
    "AND A.FG_VISIBLE = 'Y'                                                   "
    "AND A.CD_OBJKIND IN ('0008','0007','0009')                           "
    "AND B.NO_IPADDR IS NOT NULL                                                "
    "AND B.NO_IPADDR <> ''                                          ";

// stopRequested goes to the port poll. Only the elements of the options'
// partition are listed and polled, with the options' concurrency of GETs in
// flight (SNMPProcess).
void getSnmplist(const PollStopCheck& stopRequested = {}, const PollOptions& options = {});
