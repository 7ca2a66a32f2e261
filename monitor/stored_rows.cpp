// Reads of the stored port rows on the second connection (the per-port select
// and count, the per-element statement, the reads ahead, the writer's locked
// read) and the rule that gives rows back to their keys.
#include "monitor/stored_rows.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

#include "db/myDM.h"
#include "monitor/loaded_devices.h"
#include "monitor/monitor_log.h"

namespace {

// The most reruns one statement gets, and also the limit on reruns that lost their link again
// across statements.
constexpr int kLinkReruns = 4;
constexpr std::chrono::milliseconds kLinkBackoff{50};
// Measured from the start of the failed attempt, not of the first one, since ReadAfterLostLink
// takes a new start time on each turn of its loop.
constexpr std::chrono::seconds kLinkRerunAfterAtMost{5};
// Reruns that lost their link again since a guarded statement went through.
int rerunsLostAgain = 0;

// What a collation may make of a text, as far as printable ASCII goes: letter
// case and trailing blanks fall away. No value for any other character.
std::optional<std::string> Folded(const std::string& text) {
  // For an empty or all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // result is the empty text. Blanks inside or in front stay: " A b  " becomes " a b".
  std::string folded = text.substr(0, text.find_last_not_of(' ') + 1);
  for (char& c : folded) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed, and the range
    // check would depend on the platform.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// Both reads of a port's stored row select by device and port on the second pair.
DbQuery& OpenPortRowSelect(const char* sql, const std::string& id, const std::string& port) {
  // The reads here share this one query object, so a result must be taken from it before the next
  // statement is opened.
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(sql);
  q.SetParam("ID_MGOBJ", id);
  q.SetParam("NO_PORT", port);
  q.Open();
  return q;
}

}  // namespace

// Two counters bound the waiting. The caller's reruns limits one statement to waits of 50, 100,
// 200 and 400 ms, 750 ms in all; rerunsLostAgain lives on between statements until LinkHeld clears
// it. Once it reaches kLinkReruns, a statement's first loss returns false at once, without a wait
// or a reconnect.
bool RerunAfterLostLink(std::chrono::steady_clock::time_point started, int& reruns) {
  if (DM->ZConnection2.Connected()) return false;
  // A statement's first loss is not counted, because it says nothing yet about whether a new link
  // would hold; only a loss after a rerun does.
  if (reruns > 0) ++rerunsLostAgain;
  if (reruns >= kLinkReruns || rerunsLostAgain >= kLinkReruns ||
      std::chrono::steady_clock::now() - started > kLinkRerunAfterAtMost)
    return false;
  std::this_thread::sleep_for(kLinkBackoff * (1 << reruns));
  // Counted before the reconnect, so the next wait doubles; if the reconnect fails, the false
  // result ends the caller's loop anyway.
  ++reruns;
  return DM->ReconnectSecond();
}

void LinkHeld() { rerunsLostAgain = 0; }

// Rows are grouped by folded text, then each key looks only at its own group. With keys "a", "b",
// "c" and rows "a", "B", key "a" gets {0}, "b" gets no value because "B" may be its match, and "c"
// gets an empty list, which means surely no row. Callers must keep that empty list apart from no
// value.
std::vector<std::optional<std::vector<size_t>>> MatchRowsToKeys(
    const std::vector<std::string>& keys, const std::vector<std::string>& rowKeys) {
  std::unordered_map<std::string, std::vector<size_t>> rowsByFold;
  // One such row leaves all keys without a value, since it has no group in which a key could find
  // it.
  bool anyUnfoldableRow = false;
  for (size_t r = 0; r < rowKeys.size(); ++r) {
    if (auto folded = Folded(rowKeys[r]))
      rowsByFold[*folded].push_back(r);
    else
      anyUnfoldableRow = true;
  }
  std::vector<std::optional<std::vector<size_t>>> matches(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    const auto folded = Folded(keys[k]);
    // A row the folding cannot judge may be any key's match.
    if (!folded || anyUnfoldableRow) continue;
    std::vector<size_t> rows;
    bool settled = true;
    if (const auto found = rowsByFold.find(*folded); found != rowsByFold.end()) {
      for (const size_t r : found->second) {
        // One row that differs in octets spoils the key even if another row equals it exactly, as
        // the server might count both as its rows.
        if (rowKeys[r] != keys[k]) settled = false;
        rows.push_back(r);
      }
    }
    if (settled) matches[k] = std::move(rows);
  }
  return matches;
}

// Texts with a character that Folded rejects give no match value and so count as possibly the
// same; the answer errs towards true, which costs a caller only another read.
bool MaySameKey(const std::string& a, const std::string& b) {
  const auto match = MatchRowsToKeys({a}, {b}).front();
  return !match || !match->empty();
}

// With the stamp compared, a row rewritten with the same state still counts as different. Both
// rows must have been read with their stamps, or a "" stamp differs from a real one.
bool SameRow(const StoredPortRow& a, const StoredPortRow& b) {
  return a.exists == b.exists && a.state == b.state && a.stamp == b.stamp;
}

// Gives the name without the colon, so that the text builder and SetParam can share it.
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
  // The count tells a row whose state is empty from no row at all, which the select alone reports
  // alike.
  row.exists =
      OpenPortRowSelect(kCountPortStateSql, strMGOBJ, strNoPort).FieldAsInteger("NO_COUNT") >= 1;
  return row;
}

std::string StoredPortRowsSql(size_t portCount, bool withStamp) {
  // One row per listed port, each with the select and the count that the
  // port on its own would run, so the server compares the texts as it would
  // there (collation and all).
  std::string sql;
  // The sequence number ties each result row to its place in the list. Each port's parameter is
  // bound once but used in each of its subselects.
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
  // No ports would give an empty statement text.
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
    // UNION ALL promises no row order, so a row is placed by its number and not by its turn. A
    // negative number becomes a huge size_t and is skipped by the range check.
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
  // Two ports give "IN (:NO_PORT, :NO_PORT_1)"; zero would give "IN ()", which is no valid
  // statement, hence the need for at least one port.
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
  // Ports that get no row keep the default, exists false with empty state and stamp.
  std::vector<StoredPortRow> locked(ports.size());
  // One port: every row is the server's match for it, the first one counts.
  if (ports.size() == 1) {
    if (!rows.empty()) locked[0] = rows.front();
    return locked;
  }
  // The statement may also return rows of an id that the collation folds onto this one. With
  // several ports such a row could be mistaken for this element's, so the whole reading is given
  // up.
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

// Takes entries "1", "2" and "1 ": the first call reads all three, and entry 1 is served from that
// reading. Entry 2 may be the same key as entry 0, so once entry 0 is done the rows are read
// again.
StoredPortRow ElementRows::For(size_t e) {
  const bool written = std::any_of(done_.begin(), done_.end(), [&](size_t earlier) {
    return MaySameKey(entries_[earlier], entries_[e]);
  });
  if (!rows_ || written) {
    rows_ = ReadAfterLostLink([&] { return ReadStoredPortRows(id_, entries_); });
    // The fresh rows already show the earlier writes. This comes after the read, so that a read
    // that throws leaves the list of done entries in place.
    done_.clear();
  }
  return (*rows_)[e];
}

// After an error it is not known what was written, so the reading is dropped and the next For
// reads anew, whichever entry it asks for.
void ElementRows::Done(size_t e, bool ok) {
  if (ok)
    done_.push_back(e);
  else
    rows_.reset();
}

std::string ByIdsSql(const char* selectFrom, size_t idCount) {
  std::string sql = std::string(selectFrom) + " WHERE ID_MGOBJ IN (";
  for (size_t i = 0; i < idCount; ++i) sql += (i ? ", :I" : ":I") + std::to_string(i);
  return sql + ")";
}

// With perRead 2 and d 3, where elements 3 and 5 are polled and 4 is not, two ids are bound and
// the range is [3, 6). Element d should be polled itself, so that the IN list has at least one id.
ElementsAhead ReadElementsAhead(size_t d, size_t perRead, const char* selectFrom,
                                const std::function<void(DbQuery&)>& row) {
  std::vector<std::string> ids;
  size_t end = d;
  for (; end < _SNMPPortInfo.size() && ids.size() < perRead; ++end)
    if (!_SNMPPortInfo[end].no_port.empty()) ids.push_back(_SNMPPortInfo[end].id_mgobj);
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(ByIdsSql(selectFrom, ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) q.SetParam("I" + std::to_string(i), ids[i]);
  q.Open();
  std::vector<std::string> rowIds;
  for (; !q.Eof(); q.Next()) {
    rowIds.push_back(q.FieldAsString("ID_MGOBJ"));
    // The indexes in rowsOf count these calls, so a callback that collects rows must add exactly
    // one per call.
    row(q);
  }
  q.Close();
  const auto matches = MatchRowsToKeys(ids, rowIds);
  ElementsAhead ahead{d, end, std::vector<std::optional<std::vector<size_t>>>(end - d)};
  // i moves on only at polled elements, in step with how ids was filled: in the example above
  // rowsOf[0] takes matches[0], rowsOf[1] stays without value and rowsOf[2] takes matches[1].
  for (size_t e = d, i = 0; e < end; ++e)
    if (!_SNMPPortInfo[e].no_port.empty()) ahead.rowsOf[e - d] = matches[i++];
  return ahead;
}

std::vector<StoredPortRow> StoredRowsAhead::For(size_t d, const std::string& id,
                                                const std::vector<std::string>& entries) {
  return ReadAfterLostLink([&] { return ForOnce(d, id, entries); });
}

std::vector<StoredPortRow> StoredRowsAhead::ForOnce(size_t d, const std::string& id,
                                                    const std::vector<std::string>& entries) {
  if (perRead_ <= 1) return ReadStoredPortRows(id, entries, withStamp_);
  // The range starts as [0, 0), so the first call reads. If the read throws, ahead_ and rows_
  // still belong together from the reading before.
  if (d < ahead_.from || d >= ahead_.to) {
    std::vector<Row> rows;
    ahead_ = ReadElementsAhead(
        d, perRead_, withStamp_ ? kStoredRowsAheadStampedFrom : kStoredRowsAheadFrom,
        [&](DbQuery& q) {
          rows.push_back({q.FieldAsString("NO_PORT"), q.FieldAsString("NO_STATE"),
                          withStamp_ ? q.FieldAsString("DT_TIME") : ""});
        });
    rows_.assign(ahead_.rowsOf.size(), std::nullopt);
    for (size_t e = 0; e < ahead_.rowsOf.size(); ++e) {
      // An element left without value here falls through to its own statement, while an empty list
      // is kept and means that it has no rows.
      if (!ahead_.rowsOf[e]) continue;
      std::vector<Row>& kept = rows_[e].emplace();
      for (const size_t r : *ahead_.rowsOf[e]) kept.push_back(rows[r]);
    }
  }
  if (const auto& mine = rows_[d - ahead_.from]) {
    std::vector<std::string> ports;
    for (const Row& row : *mine) ports.push_back(row.port);
    // The second match, now by port within the element. Rows of ports that are surely not listed
    // are ignored, but one undecided entry sends the whole element to its own statement.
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
  // Only elements after d and inside the range are checked: with range [10, 20) and d 12, these
  // are 13 to 19. Resetting a slot makes ForOnce read that element alone, and the other slots stay
  // in use.
  for (size_t e = std::max(d + 1, ahead_.from); e < ahead_.to; ++e)
    if (MaySameKey(_SNMPPortInfo[e].id_mgobj, written)) rows_[e - ahead_.from].reset();
}
