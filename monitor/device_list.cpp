// Device list load: the inventory select on the first connection fills the
// process-wide device list and timeout, then the port poll runs over them.
#include "monitor/device_list.h"

#include <exception>
#include <string>

#include "db/myDM.h"
#include "monitor/loaded_devices.h"
#include "monitor/monitor_log.h"
#include "monitor/poll_tally.h"
#include "monitor/port_poll.h"

void getSnmplist(const PollStopCheck& stopRequested, const PollOptions& options) {
  const UnchangedPortLines unchangedLines(options.logUnchangedPorts);
  try {
    if (!DM->ZConnection1.Connected() && !DM->Init_DM_CS()) return;
    DbQuery& q = DM->ZQuery1;
    q.SetSQL(kDeviceListSql);
    q.Open();
    const int rows = q.RecordCount();
    _PollTally.inventoryRows = rows;
    if (rows > 0) {
      // Grow or shrink in place: a failure part-way leaves later entries as
      // the previous load had them, and the next full load replaces them all.
      // Another instance's elements take no entry and no line.
      const bool whole = options.partition.parts <= 1 && options.share.self.empty();
      if (whole) _SNMPPortInfo.resize(static_cast<size_t>(rows));
      _iSnmp_Time_Out = q.FieldAsInteger("NO_SNMP_TIME_OUT");
      size_t own = 0;
      // The list's lines go to the log a thousand at a time.
      MonitorLogBatch batch;
      for (int i = 0; i < rows && !q.Eof(); ++i, q.Next()) {
        const std::string id = q.FieldAsString("ID_MGOBJ");
        if (!Assigned(id, options)) continue;
        if (own == _SNMPPortInfo.size()) _SNMPPortInfo.emplace_back();
        TSNMPPortInfo& device = _SNMPPortInfo[own++];
        device.id_mgobj = id;
        device.nm_community = q.FieldAsString("NM_COMMUNITY");
        device.nm_mgobj = q.FieldAsString("NM_MGOBJ");
        device.no_ipaddr = q.FieldAsString("NO_IPADDR");
        device.no_port = q.FieldAsString("NO_PORT");
        device.fw_version = q.FieldAsString("FW_VERSION");
        device.no_oid_value = q.FieldAsInteger("NO_OID_VALUE");
        device.fg_oid_value = q.FieldAsString("FG_OID_VALUE");
        LogElementLine(device.id_mgobj, " >>  " + device.id_mgobj + " >> " + device.nm_mgobj +
                                            " >> " + device.no_ipaddr + " >> " + device.no_port +
                                            " >> " + std::to_string(device.no_oid_value) + " >> " +
                                            device.fg_oid_value);
      }
      _SNMPPortInfo.resize(own);
      _PollTally.ownElements = static_cast<int>(own);
    }
    if (_SNMPPortInfo.empty()) return;
    // A group member guards its writes: another member may have taken the
    // element over, or written while this one was frozen.
    SNMPProcess(stopRequested, options.concurrency, !options.share.self.empty(), options.retries);
  } catch (const std::exception& e) {
    MonitorLog(" >> getSNMPList " + std::string(e.what()));
    DM->Init_DM_CS();
  }
}
