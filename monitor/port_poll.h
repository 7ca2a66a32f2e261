// Port poll: walks the device list and asks every listed port of every
// element for its ifOperStatus, one SNMP GET at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>

inline constexpr char kSelectPortListSql[] =
    "SELECT NO_PORT FROM TB_SNMPMACHINE_INFO WHERE ID_MGOBJ = :ID_MGOBJ";

// Asked before each element and each port: true ends the poll there, so that
// a stop of the service waits for at most the request under way.
using PollStopCheck = std::function<bool()>;

// Never throws. A port entry or firmware text that is no integer, or a failed
// statement, ends this cycle's poll at that point with one log line; so does
// a stop request, with a line of its own.
void SNMPProcess(const PollStopCheck& stopRequested = {});

// The element's port list as the database holds it now ("" when no row, or
// when no connection could be made). Throws on a failed select.
std::string getPortInfo(const std::string& strIdMGOBJ);
// The same without the log line: no value when no connection could be made.
std::optional<std::string> ReadPortList(const std::string& strIdMGOBJ);

// The value text of the reply for OID, or "Error" when no usable reply came
// within _iSnmp_Time_Out milliseconds. Value receives the same text.
std::string getSnmp(const std::string& OID, const std::string& Community,
                    const std::string& SnmpHost, std::string& Value);
