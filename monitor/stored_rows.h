// The stored port rows of TB_SNMP_PORT_INFO as the bookkeeping reads them:
// per port, per element, and under a lock inside the writer's transaction.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What TB_SNMP_PORT_INFO holds for one element and port.
struct StoredPortRow {
  bool exists = false;  // at least one row
  std::string state;    // NO_STATE of the first row, "" when none
  // DT_TIME of that row as the server writes it; read only where asked for
  // (an observation, and the locked read), "" otherwise.
  std::string stamp;
};
using StoredPortRowSource = std::function<StoredPortRow()>;

bool SameRow(const StoredPortRow& a, const StoredPortRow& b);

// Statements of several rows name the first row's parameters as the one-row
// statement does (":NO_PORT") and those of row i > 0 with a suffix
// (":NO_PORT_1"), so that the one-row form of a builder is that statement.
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
// with more, no value where a returned row cannot be given to one port for
// sure (see MatchRowsToKeys), so that each port must be read on its own.
// Throws on a failed statement.
std::optional<std::vector<StoredPortRow>> LockStoredRows(const std::string& id,
                                                         const std::vector<std::string>& ports);
