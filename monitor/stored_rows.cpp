// Reads of the stored port rows on the second connection: the per-port select
// and count, the per-element statement, and the writer's locked read.
#include "monitor/stored_rows.h"

#include "db/myDM.h"
#include "monitor/monitor_log.h"
#include "monitor/rows_by_key.h"

namespace {

// Both reads of a port's stored row select by device and port on the second pair.
DbQuery& OpenPortRowSelect(const char* sql, const std::string& id, const std::string& port) {
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(sql);
  q.SetParam("ID_MGOBJ", id);
  q.SetParam("NO_PORT", port);
  q.Open();
  return q;
}

}  // namespace

bool SameRow(const StoredPortRow& a, const StoredPortRow& b) {
  return a.exists == b.exists && a.state == b.state && a.stamp == b.stamp;
}

std::string RowParam(const char* name, size_t row) {
  return row == 0 ? std::string(name) : std::string(name) + "_" + std::to_string(row);
}

std::string getSNMPPortInfo(const std::string& strIdmgobj, const std::string& strNoport) {
  if (!DM->SecondConnectionReady()) {
    LogReflashDbConnectionFailed();
    return "";
  }
  return OpenPortRowSelect(kSelectPortStateSql, strIdmgobj, strNoport).FieldAsString("NO_STATE");
}

StoredPortRow ReadStoredPortRow(const std::string& strMGOBJ, const std::string& strNoPort) {
  StoredPortRow row;
  row.state = getSNMPPortInfo(strMGOBJ, strNoPort);
  row.exists =
      OpenPortRowSelect(kCountPortStateSql, strMGOBJ, strNoPort).FieldAsInteger("NO_COUNT") >= 1;
  return row;
}

std::string StoredPortRowsSql(size_t portCount, bool withStamp) {
  // One row per listed port, each with the select and the count that the
  // port on its own would run, so the server compares the texts as it would
  // there (collation and all).
  std::string sql;
  for (size_t i = 0; i < portCount; ++i) {
    const std::string port = ":P" + std::to_string(i);
    if (i > 0) sql += " UNION ALL ";
    sql += "SELECT " + std::to_string(i) +
           " AS NO_SEQ, (SELECT NO_STATE FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = :ID_MGOBJ AND "
           "NO_PORT = " +
           port +
           " LIMIT 1) AS NO_STATE, (SELECT COUNT(ID_MGOBJ) FROM TB_SNMP_PORT_INFO WHERE "
           "ID_MGOBJ = :ID_MGOBJ AND NO_PORT = " +
           port + ") AS NO_COUNT";
    if (withStamp)
      sql += ", (SELECT DT_TIME FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = :ID_MGOBJ AND NO_PORT = " +
             port + " LIMIT 1) AS DT_TIME";
  }
  return sql;
}

std::vector<StoredPortRow> ReadStoredPortRows(const std::string& strMGOBJ,
                                              const std::vector<std::string>& ports,
                                              bool withStamp) {
  std::vector<StoredPortRow> rows(ports.size());
  if (ports.empty()) return rows;
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(StoredPortRowsSql(ports.size(), withStamp));
  q.SetParam("ID_MGOBJ", strMGOBJ);
  for (size_t i = 0; i < ports.size(); ++i) {
    std::string name = "P";
    name += std::to_string(i);
    q.SetParam(name, ports[i]);
  }
  q.Open();
  for (; !q.Eof(); q.Next()) {
    const auto seq = static_cast<size_t>(q.FieldAsInteger("NO_SEQ"));
    if (seq >= rows.size()) continue;
    rows[seq].state = q.FieldAsString("NO_STATE");
    rows[seq].exists = q.FieldAsInteger("NO_COUNT") >= 1;
    if (withStamp) rows[seq].stamp = q.FieldAsString("DT_TIME");
  }
  q.Close();
  return rows;
}

std::string LockPortRowsSql(size_t portCount) {
  std::string sql =
      "SELECT ID_MGOBJ, NO_PORT, NO_STATE, DT_TIME FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = "
      ":ID_MGOBJ AND NO_PORT IN (";
  for (size_t i = 0; i < portCount; ++i) sql += (i ? ", :" : ":") + RowParam("NO_PORT", i);
  return sql + ") FOR UPDATE";
}

std::optional<std::vector<StoredPortRow>> LockStoredRows(const std::string& id,
                                                         const std::vector<std::string>& ports) {
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(LockPortRowsSql(ports.size()));
  q.SetParam("ID_MGOBJ", id);
  for (size_t i = 0; i < ports.size(); ++i) q.SetParam(RowParam("NO_PORT", i), ports[i]);
  q.Open();
  std::vector<std::string> rowIds, rowPorts;
  std::vector<StoredPortRow> rows;
  for (; !q.Eof(); q.Next()) {
    rowIds.push_back(q.FieldAsString("ID_MGOBJ"));
    rowPorts.push_back(q.FieldAsString("NO_PORT"));
    rows.push_back({true, q.FieldAsString("NO_STATE"), q.FieldAsString("DT_TIME")});
  }
  q.Close();
  std::vector<StoredPortRow> locked(ports.size());
  // One port: every row is the server's match for it, the first one counts.
  if (ports.size() == 1) {
    if (!rows.empty()) locked[0] = rows.front();
    return locked;
  }
  for (const std::string& rowId : rowIds)
    if (rowId != id) return std::nullopt;
  const auto matches = MatchRowsToKeys(ports, rowPorts);
  for (size_t i = 0; i < ports.size(); ++i) {
    // Two rows of one port: which one the port's own select meets first is
    // the server's to say.
    if (!matches[i] || matches[i]->size() > 1) return std::nullopt;
    if (!matches[i]->empty()) locked[i] = rows[matches[i]->front()];
  }
  return locked;
}
