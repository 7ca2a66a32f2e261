// The one writer of polled port changes: the events and state rows of 1 to n
// changed ports of one element in one transaction, from a locked read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/database.h"
#include "monitor/port_change.h"
#include "monitor/stored_rows.h"

inline constexpr char kInsertPortStateSql[] =
    "INSERT INTO TB_SNMP_PORT_INFO VALUES (now(), :ID_MGOBJ, :NO_IPADDR, :NO_PORT, :NO_STATE)";
// kInsertPortStateSql for several rows (see RowParam); one row gives it.
std::string InsertPortStatesSql(size_t rows);
inline constexpr char kUpdatePortStateSql[] =
    "UPDATE TB_SNMP_PORT_INFO SET DT_TIME = NOW(), NO_PORT = :NO_PORT, NO_STATE = :NO_STATE "
    "WHERE ID_MGOBJ = :ID_MGOBJ AND NO_PORT = :NO_PORT";
// For writers that pass an observation: DT_TIME moves forward on every write,
// also twice within one second, so a row written in between never shows the
// stamp it had when it was observed.
inline constexpr char kUpdatePortStateStampedSql[] =
    "UPDATE TB_SNMP_PORT_INFO SET DT_TIME = GREATEST(NOW(), COALESCE(DT_TIME + INTERVAL 1 SECOND, "
    "NOW())), NO_PORT = :NO_PORT, NO_STATE = :NO_STATE WHERE ID_MGOBJ = :ID_MGOBJ AND NO_PORT = "
    ":NO_PORT";
inline constexpr char kInsertEventSql[] =
    "INSERT INTO TB_LOG (DT_DATE, ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE) "
    "VALUES (now(), :ID_MGOBJ, :NM_MGOBJ, :NO_IPADDR, :CD_GRADE, :MESSAGE)";
// kInsertEventSql for several rows (see RowParam); one row gives it.
std::string InsertEventsSql(size_t rows);

// The unique key on element and port that makes a concurrent first insert of
// the same port fail instead of adding a second row. NO_PORT takes a prefix,
// as wide as the key length allows, since a whole entry would exceed it.
inline constexpr char kAddPortRowKeySql[] =
    "ALTER TABLE TB_SNMP_PORT_INFO ADD UNIQUE KEY UX_SNMP_PORT_OBJ_PORT (ID_MGOBJ, NO_PORT(700))";
inline constexpr char kCountPortRowKeysSql[] =
    "SELECT COUNT(*) AS NO_COUNT FROM (SELECT INDEX_NAME FROM information_schema.STATISTICS "
    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'TB_SNMP_PORT_INFO' AND NON_UNIQUE = 0 "
    "GROUP BY INDEX_NAME HAVING GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) = "
    "'ID_MGOBJ,NO_PORT') AS K";
// Whether TB_SNMP_PORT_INFO has a unique key on exactly (ID_MGOBJ, NO_PORT);
// without it, writers on several hosts may each insert a first row of the
// same port (kAddPortRowKeySql adds it). Throws on a failed statement.
[[nodiscard]] bool PortRowKeyExists(DbQuery& query);

// One port that a reading before the writer found changed, and, when the
// writes are guarded, its row as observed before its GET (with the stamp).
struct PortChange {
  PolledPort port;
  const StoredPortRow* observed = nullptr;
};

struct ChangesWritten {
  // Per change: the reading before still held (written, or the event could
  // not be stored while the link stayed up); false where the locked reading
  // found nothing to write, differed from the observation, or an error ended
  // it, so that what was read before is no longer to be trusted.
  std::vector<bool> held;
  // The line of an error that ended the changes still together, "" none; it
  // follows every port's lines.
  std::string failure;
};

// The changes of one element (all ports of one id, in port order, the second
// connection up) in one transaction on the second connection, read committed
// so that writers of other ports never wait for each other's gap locks:
// their rows read again FOR UPDATE, each decision taken from that reading,
// their events, their state rows, COMMIT; so a kill or a lost link leaves
// both rows of a change or neither. Never throws; each port's log lines go to
// lines (one slot per change), written by the caller once all are known.
//
// - A deadlock, a cluster's certification conflict or a duplicate first row
//   (the unique key on element and port) runs the transaction again from its
//   read, a few times at most. So does a lost link, after a reconnect, as
//   RerunAfterLostLink allows (monitor/stored_rows.h): the decision is taken
//   from the fresh read, so a COMMIT that went through before the link was
//   lost is not written twice.
// - observed: a locked reading that differs from it in any way means another
//   writer has been at the row since, and that change writes nothing, neither
//   event nor row. Without it, the locked reading decides alone.
// - A remembered unwritten state row (monitor/unwritten_states.h), rows that
//   the locked read cannot give to one port for sure, or any other error of
//   several changes together: the writer runs again one change at a time.
//   Alone, an event whose values do not fit TB_LOG is named in the system log
//   and the state moves on; an event refused otherwise leaves the change to
//   the next poll (monitor/lost_events.h); a state row whose values do not
//   fit is named, and remembered so that its change is reported once.
ChangesWritten WriteChanges(const std::vector<PortChange>& changes, std::vector<HeldLines>& lines);

// Never throws; every failure ends in a log line and the poll goes on.
// The bookkeeping of one polled port: its stored row read by the per-port
// statements and, when it changed, WriteChanges of that one change.
void Reflash_SNMPTable_2(const std::string& strMGOBJ, const std::string& strIP,
                         const std::string& strNoPort, const std::string& strNostate,
                         const std::string& strNMMGOBJ);

// The same with the stored row taken from readStored, which runs after the
// connection check, where the per-port statements would, and with the
// port's observation (see WriteChanges). False when an error ended it (and
// was logged) or the row was found changed, so that what readStored read
// earlier is no longer to be trusted.
bool Reflash_SNMPTable_2(const std::string& strMGOBJ, const std::string& strIP,
                         const std::string& strNoPort, const std::string& strNostate,
                         const std::string& strNMMGOBJ, const StoredPortRowSource& readStored,
                         const StoredPortRow* observed = nullptr);
