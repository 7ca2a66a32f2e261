// The walk's reads ahead: one IN-list select per batch of elements, its rows
// matched back by their octets, and each element's own statement wherever
// the match cannot be sure to give what that statement would.
#include "monitor/reads_ahead.h"

#include "db/myDM.h"
#include "monitor/loaded_devices.h"
#include "monitor/port_list.h"
#include "monitor/rows_by_key.h"

namespace {

// From element d on, up to kElementsPerRead polled elements: their ids, and
// the end of the range they span.
size_t NextPolled(size_t d, size_t count, std::vector<std::string>& ids) {
  ids.clear();
  size_t end = d;
  for (; end < _SNMPPortInfo.size() && ids.size() < count; ++end)
    if (!_SNMPPortInfo[end].no_port.empty()) ids.push_back(_SNMPPortInfo[end].id_mgobj);
  return end;
}

// "<columns> FROM <table> WHERE ID_MGOBJ IN (:I0, ...)" with the ids bound, opened on the
// second connection.
DbQuery& OpenByIds(const std::string& selectFrom, const std::vector<std::string>& ids) {
  std::string sql = selectFrom + " WHERE ID_MGOBJ IN (";
  for (size_t i = 0; i < ids.size(); ++i) sql += (i ? ", :I" : ":I") + std::to_string(i);
  sql += ")";
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(sql);
  for (size_t i = 0; i < ids.size(); ++i) q.SetParam("I" + std::to_string(i), ids[i]);
  q.Open();
  return q;
}

// For each element of [d, end): the indexes of its rows among rowIds (one
// row id per returned row), no value where the match cannot settle them or
// the element is not polled.
std::vector<std::optional<std::vector<size_t>>> RowsOfElements(
    size_t d, size_t end, const std::vector<std::string>& ids,
    const std::vector<std::string>& rowIds) {
  const auto matches = MatchRowsToKeys(ids, rowIds);
  std::vector<std::optional<std::vector<size_t>>> rows(end - d);
  for (size_t e = d, i = 0; e < end; ++e)
    if (!_SNMPPortInfo[e].no_port.empty()) rows[e - d] = matches[i++];
  return rows;
}

}  // namespace

std::optional<std::string> PortListsAhead::For(size_t d) {
  const std::string& id = _SNMPPortInfo[d].id_mgobj;
  if (perRead_ <= 1) return ReadPortList(id);
  if (d < from_ || d >= to_) {
    // Without a connection the element's own read says so, and tries again.
    if (!DM->SecondConnectionReady()) return ReadPortList(id);
    std::vector<std::string> ids;
    const size_t end = NextPolled(d, perRead_, ids);
    DbQuery& q = OpenByIds("SELECT ID_MGOBJ, NO_PORT FROM TB_SNMPMACHINE_INFO", ids);
    std::vector<std::string> rowIds, lists;
    for (; !q.Eof(); q.Next()) {
      rowIds.push_back(q.FieldAsString("ID_MGOBJ"));
      lists.push_back(q.FieldAsString("NO_PORT"));
    }
    q.Close();
    const auto matches = RowsOfElements(d, end, ids, rowIds);
    from_ = d;
    to_ = end;
    lists_.assign(end - d, std::nullopt);
    for (size_t e = 0; e < matches.size(); ++e) {
      const auto& rows = matches[e];
      // Several rows: which one the element's own select meets first is the
      // server's to say.
      if (!rows || rows->size() > 1) continue;
      lists_[e] = rows->empty() ? std::string() : lists[rows->front()];
    }
  }
  if (const auto& list = lists_[d - from_]) return *list;
  return ReadPortList(id);
}

std::vector<StoredPortRow> StoredRowsAhead::For(size_t d, const std::vector<std::string>& entries) {
  const std::string& id = _SNMPPortInfo[d].id_mgobj;
  if (perRead_ <= 1) return ReadStoredPortRows(id, entries, withStamp_);
  if (d < from_ || d >= to_) {
    std::vector<std::string> ids;
    const size_t end = NextPolled(d, perRead_, ids);
    DbQuery& q =
        OpenByIds(withStamp_ ? "SELECT ID_MGOBJ, NO_PORT, NO_STATE, DT_TIME FROM TB_SNMP_PORT_INFO"
                             : "SELECT ID_MGOBJ, NO_PORT, NO_STATE FROM TB_SNMP_PORT_INFO",
                  ids);
    std::vector<std::string> rowIds;
    std::vector<Row> rows;
    for (; !q.Eof(); q.Next()) {
      rowIds.push_back(q.FieldAsString("ID_MGOBJ"));
      rows.push_back({q.FieldAsString("NO_PORT"), q.FieldAsString("NO_STATE"),
                      withStamp_ ? q.FieldAsString("DT_TIME") : std::string()});
    }
    q.Close();
    const auto matches = RowsOfElements(d, end, ids, rowIds);
    from_ = d;
    to_ = end;
    rows_.assign(end - d, std::nullopt);
    for (size_t e = 0; e < matches.size(); ++e) {
      if (!matches[e]) continue;
      std::vector<Row>& kept = rows_[e].emplace();
      for (const size_t r : *matches[e]) kept.push_back(rows[r]);
    }
  }
  if (const auto& mine = rows_[d - from_]) {
    std::vector<std::string> ports;
    for (const Row& row : *mine) ports.push_back(row.port);
    const auto matches = MatchRowsToKeys(entries, ports);
    std::vector<StoredPortRow> result(entries.size());
    bool settled = true;
    for (size_t e = 0; e < entries.size() && settled; ++e) {
      // Two rows of one port: which one the port's own select meets first
      // is the server's to say.
      settled = matches[e] && matches[e]->size() <= 1;
      if (!settled || matches[e]->empty()) continue;
      const Row& row = (*mine)[matches[e]->front()];
      result[e] = {true, row.state, row.stamp};
    }
    if (settled) return result;
  }
  return ReadStoredPortRows(id, entries, withStamp_);
}

void StoredRowsAhead::Wrote(size_t d) {
  const std::string& written = _SNMPPortInfo[d].id_mgobj;
  for (size_t e = std::max(d + 1, from_); e < to_; ++e) {
    const auto same = MatchRowsToKeys({_SNMPPortInfo[e].id_mgobj}, {written});
    if (!same.front() || !same.front()->empty()) rows_[e - from_].reset();
  }
}
