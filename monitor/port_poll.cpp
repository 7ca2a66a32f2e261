// Port poll over the device list: offset rule, port list re-read and split,
// one GET per port, and the state bookkeeping of each result.
#include "monitor/port_poll.h"

#include <exception>

#include "db/myDM.h"
#include "monitor/loaded_devices.h"
#include "monitor/monitor_log.h"
#include "monitor/poll_tally.h"
#include "monitor/port_list.h"
#include "monitor/port_oid.h"
#include "monitor/port_state.h"
#include "platform/ansi_text.h"
#include "snmp/snmp_get.h"

std::optional<std::string> ReadPortList(const std::string& strIdMGOBJ) {
  if (!DM->SecondConnectionReady()) return std::nullopt;
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(kSelectPortListSql);
  q.SetParam("ID_MGOBJ", strIdMGOBJ);
  q.Open();
  return q.FieldAsString("NO_PORT");
}

std::string getPortInfo(const std::string& strIdMGOBJ) {
  const auto ports = ReadPortList(strIdMGOBJ);
  if (!ports) LogReflashDbConnectionFailed();
  return ports.value_or("");
}

std::string getSnmp(const std::string& OID, const std::string& Community,
                    const std::string& SnmpHost, std::string& Value) {
  Value.clear();
  if (!SNMPGet(OID, Community, SnmpHost, _iSnmp_Time_Out, Value)) Value = "Error";
  return Value;
}

void SNMPProcess(const PollStopCheck& stopRequested) {
  std::string currentIp;
  // Asked between ports, never during one: the port before has had its
  // bookkeeping, so whatever was polled is stored.
  auto stopping = [&] {
    if (!stopRequested || !stopRequested()) return false;
    MonitorLog(std::string("  ") + "SNMPProcess stop requested, the rest of the poll is skipped[" +
               currentIp + "]");
    return true;
  };
  try {
    std::vector<std::string> entries;
    const size_t deviceCount = _SNMPPortInfo.size();
    for (size_t d = 0; d < deviceCount; ++d) {
      const TSNMPPortInfo& device = _SNMPPortInfo[d];
      currentIp = device.no_ipaddr;
      if (stopping()) return;
      const int32_t offset = InterfaceIndexOffset(device);
      // The loaded list decides whether the element is polled at all; the
      // list read now decides which ports, so an edit takes effect at once.
      if (device.no_port.empty()) continue;
      entries = SplitPortList(getPortInfo(device.id_mgobj));
      const size_t entryCount = entries.size();
      for (size_t e = 0; e < entryCount; ++e) {
        if (stopping()) return;
        const std::string oid = IfOperStatusOid(InterfaceIndex(entries[e], offset));
        std::string value;
        // Elements compare the community octet by octet with what their
        // operator typed on a system of the same code page.
        const std::string state =
            getSnmp(oid, platform::ToAnsiText(device.nm_community), device.no_ipaddr, value);
        TallyPort(device, state);
        Reflash_SNMPTable_2(device.id_mgobj, device.no_ipaddr, entries[e], state, device.nm_mgobj);
      }
    }
  } catch (const std::exception& e) {
    MonitorLog(std::string("  ") + "SNMPProcess " + e.what() + "[" + currentIp + "]");
  }
}
