// The stored port rows of TB_SNMP_PORT_INFO as the bookkeeping reads them
// (per port, per element, ahead for many elements, and under a lock inside
// the writer's transaction), and the one rule that gives the rows of a
// statement for several keys back to their keys.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

// What TB_SNMP_PORT_INFO holds for one element and port.
struct StoredPortRow {
  bool exists = false;  // at least one row
  std::string state;    // NO_STATE of the first row, "" when none
  // DT_TIME of that row as the server writes it; read only where asked for
  // (an observation, and the locked read), "" otherwise.
  std::string stamp;
};
using StoredPortRowSource = std::function<StoredPortRow()>;

// A statement of the bookkeeping or of its reads that lost its link (a
// killed session, a server gone or restarted, a cluster node without quorum)
// runs again from its first read: the GETs' answers are in hand, and a
// fresh read shows whether a cut COMMIT went through. True once the second
// connection is made again after a wait that doubles from 50 ms, a few times
// at most (reruns counts them); false when the link is up (another error),
// the statement had waited long before the link was lost (a read timeout
// behind a lock: a rerun would wait as long again, and the poll with it), or
// no connection could be made. Nor while the reruns since a guarded
// statement last went through (LinkHeld) all lost their links again: a server
// that takes connections but fails every statement (a cluster node without
// quorum) costs each further element one try, not a series of waits.
// Service thread only.
[[nodiscard]] bool RerunAfterLostLink(std::chrono::steady_clock::time_point started, int& reruns);
// A statement that RerunAfterLostLink guards went through.
void LinkHeld();

// read(), run again after a lost link as RerunAfterLostLink allows.
template <class Read>
auto ReadAfterLostLink(const Read& read) {
  for (int reruns = 0;;) {
    const auto started = std::chrono::steady_clock::now();
    try {
      auto result = read();
      LinkHeld();
      return result;
    } catch (const DbError&) {
      if (!RerunAfterLostLink(started, reruns)) throw;
    }
  }
}

// The rule. The server compares keys (element ids, port entries) by a
// collation that this side does not know: binary, or folding letter case,
// accents, trailing blanks and more. Only equal octets are the same key for
// sure; texts of printable ASCII that differ in more than letter case and
// trailing blanks are different keys for sure; for anything else (another
// letter case, trailing blanks, any character outside printable ASCII) the
// server may take the two for one row, so only a statement of its own for
// the key can tell. Every reader below and the writer's locked read decide by
// it, so that two entries that the server takes for one row are never
// decided from a reading taken before the other's write.
//
// For each key, the indexes of the returned rows (rowKeys, in row order)
// that are its rows for sure; no value where a row may be the server's match
// for that key without being octet-equal to it.
std::vector<std::optional<std::vector<size_t>>> MatchRowsToKeys(
    const std::vector<std::string>& keys, const std::vector<std::string>& rowKeys);
// Whether the server may take a and b for one key (not different for sure).
bool MaySameKey(const std::string& a, const std::string& b);

bool SameRow(const StoredPortRow& a, const StoredPortRow& b);

// Every statement text here and in monitor/port_state.h is a named constant
// or a named builder, so that tests/db/schema_test.cpp runs each against
// db/schema.sql (builders at 1, 2 and kElementsPerRead rows). Statements of
// several rows name the first row's parameters as the one-row statement does
// (":NO_PORT") and those of row i > 0 with a suffix (":NO_PORT_1"), so that
// the one-row form of a builder is that statement.
std::string RowParam(const char* name, size_t row);

inline constexpr char kSelectPortStateSql[] =
    "SELECT NO_STATE FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = :ID_MGOBJ AND NO_PORT = :NO_PORT";
inline constexpr char kCountPortStateSql[] =
    "SELECT COUNT(ID_MGOBJ) AS NO_COUNT FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = :ID_MGOBJ AND "
    "NO_PORT = :NO_PORT";

// Stored state of the element and port, "" when none; reconnects the second
// connection first, logging when it cannot. Throws on a failed select.
std::string getSNMPPortInfo(const std::string& strIdmgobj, const std::string& strNoport);

// The stored row by the two per-port statements (select, then count).
// Throws on a failed statement.
StoredPortRow ReadStoredPortRow(const std::string& strMGOBJ, const std::string& strNoPort);

// The stored rows of all listed ports of an element in one statement, in list
// order: for each, the same select and count as ReadStoredPortRow, and with
// withStamp the row's DT_TIME too (an observation for the bookkeeping).
// Connection must be up; throws on a failed statement.
std::vector<StoredPortRow> ReadStoredPortRows(const std::string& strMGOBJ,
                                              const std::vector<std::string>& ports,
                                              bool withStamp = false);
// Its statement text, parameters :ID_MGOBJ and :P0 ... :P<portCount-1>.
std::string StoredPortRowsSql(size_t portCount, bool withStamp = false);

// The locked read of the writer's transaction: the rows of the element's
// listed ports, FOR UPDATE. Parameters :ID_MGOBJ, then :NO_PORT for the first
// port and :NO_PORT_<i> for the others.
std::string LockPortRowsSql(size_t portCount);
// The rows of ports (one element's, at least one) under a lock, in list
// order. With one port the server's match decides, as its own select would;
// with more, no value where the rule cannot give every returned row to one
// port, or a port has two rows, so that each port must be read on its own.
// Throws on a failed statement.
std::optional<std::vector<StoredPortRow>> LockStoredRows(const std::string& id,
                                                         const std::vector<std::string>& ports);

// Each port of an element sees what its own select and count would show at
// its turn: the first port's bookkeeping reads the rows of all of them; a
// port that this visit's earlier writes may have written (by the rule), and
// any port after a failed bookkeeping, reads them again.
class ElementRows {
 public:
  ElementRows(const std::string& id, const std::vector<std::string>& entries)
      : id_(id), entries_(entries) {}

  // The stored row of entry e; throws on a failed statement.
  StoredPortRow For(size_t e);
  // The bookkeeping of entry e ended; ok is false when an error ended it.
  void Done(size_t e, bool ok);

 private:
  const std::string& id_;
  const std::vector<std::string>& entries_;
  std::optional<std::vector<StoredPortRow>> rows_;
  std::vector<size_t> done_;
};

// Polled elements (with a loaded port list) that one statement reads for
// when GETs are pipelined. With one GET at a time each element's own
// statements run at its turn, as the poll has always read them.
inline constexpr size_t kElementsPerRead = 64;

// "<selectFrom> WHERE ID_MGOBJ IN (:I0, ...)": the reads ahead of idCount
// elements at once.
std::string ByIdsSql(const char* selectFrom, size_t idCount);
inline constexpr char kStoredRowsAheadFrom[] =
    "SELECT ID_MGOBJ, NO_PORT, NO_STATE FROM TB_SNMP_PORT_INFO";
inline constexpr char kStoredRowsAheadStampedFrom[] =
    "SELECT ID_MGOBJ, NO_PORT, NO_STATE, DT_TIME FROM TB_SNMP_PORT_INFO";

// The next polled elements of _SNMPPortInfo from d on and their rows of one
// IN-list select, given back to each element by the rule.
struct ElementsAhead {
  size_t from = 0, to = 0;  // elements [from, to) were read
  // Per element of the range: the indexes of its rows among the statement's
  // rows; no value where the rule cannot settle them or it is not polled.
  std::vector<std::optional<std::vector<size_t>>> rowsOf;
};
// Opens the statement of selectFrom (whose first column is ID_MGOBJ) for up to
// perRead polled elements from d on, on the second connection, and calls row
// for each returned row; throws on a failed statement.
ElementsAhead ReadElementsAhead(size_t d, size_t perRead, const char* selectFrom,
                                const std::function<void(DbQuery&)>& row);

// What ReadStoredPortRows(id of _SNMPPortInfo[d], entries, withStamp)
// returns, read together with the rows of the next polled elements, and
// read alone where the rule cannot tell, or where a write since may have
// changed them. The second connection must be up; throws on a failed
// statement.
class StoredRowsAhead {
 public:
  StoredRowsAhead(bool withStamp, size_t perRead) : withStamp_(withStamp), perRead_(perRead) {}

  // id: that of _SNMPPortInfo[d].
  std::vector<StoredPortRow> For(size_t d, const std::string& id,
                                 const std::vector<std::string>& entries);
  // Element d's rows may have been written: later elements of the read whose
  // id the server may take for d's read theirs again.
  void Wrote(size_t d);

 private:
  std::vector<StoredPortRow> ForOnce(size_t d, const std::string& id,
                                     const std::vector<std::string>& entries);
  struct Row {
    std::string port, state, stamp;
  };
  const bool withStamp_;
  const size_t perRead_;
  ElementsAhead ahead_;
  std::vector<std::optional<std::vector<Row>>> rows_;  // no value: read alone
};
