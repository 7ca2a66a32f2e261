// This instance's row in the pollers table: heartbeat and poll figures, the
// live members of its group, and the partition settings of live pollers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "monitor/poll_options.h"
#include "monitor/poll_tally.h"

inline constexpr char kPollerTableExistsSql[] =
    "SELECT COUNT(*) AS N FROM information_schema.TABLES "
    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'TB_SNMP_POLLER'";
// The first beat of a process also stamps its start, which the process then
// reads back and keeps: a start that changes under it in the row is another
// process's first beat under the same id (a copied id file). Every beat
// rewrites the identity, so a row that someone deleted comes back at the
// next second, with the start that this process knows.
inline constexpr char kPollerBeatSql[] =
    "INSERT INTO TB_SNMP_POLLER (ID_MEMBER, NM_GROUP, NO_PART, NO_PARTS, NM_HOST, "
    "DT_PROCESS_START, DT_HEARTBEAT, NM_VERSION) VALUES (:ID_MEMBER, :NM_GROUP, "
    "NULLIF(:NO_PART, ''), NULLIF(:NO_PARTS, ''), :NM_HOST, "
    "IF(:FIRST = '1' OR :START = '', NOW(3), :START), NOW(3), :NM_VERSION) "
    "ON DUPLICATE KEY UPDATE NM_GROUP = VALUES(NM_GROUP), NO_PART = VALUES(NO_PART), "
    "NO_PARTS = VALUES(NO_PARTS), NM_HOST = VALUES(NM_HOST), NM_VERSION = VALUES(NM_VERSION), "
    "DT_PROCESS_START = IF(:FIRST = '1', NOW(3), DT_PROCESS_START), DT_HEARTBEAT = NOW(3)";
// Other members of the group that keep up: a poll ended within half a
// failover plus a cycle (and, with REACH = '1', most of its ports answered).
// When a whole cluster stalls, or every element is silent to everyone, none
// does, and a member that falls behind or hears nothing keeps its elements,
// since nobody would poll them better.
inline constexpr char kPollersKeepingUpSql[] =
    "SELECT COUNT(*) AS N FROM TB_SNMP_POLLER WHERE NM_GROUP = :NM_GROUP AND ID_MEMBER <> "
    ":ID_MEMBER AND DT_HEARTBEAT >= NOW(3) - INTERVAL :FAILOVER SECOND AND DT_POLL_END >= "
    "NOW(3) - INTERVAL :SPAN SECOND AND (:REACH = '0' OR (NO_PORTS > 0 AND NO_FAILED * 2 < "
    "NO_PORTS))";
inline constexpr char kPollerStartSql[] =
    "SELECT DT_PROCESS_START FROM TB_SNMP_POLLER WHERE ID_MEMBER = :ID_MEMBER";
inline constexpr char kPollerPollStartSql[] =
    "UPDATE TB_SNMP_POLLER SET DT_POLL_START = NOW(3), DT_HEARTBEAT = NOW(3) "
    "WHERE ID_MEMBER = :ID_MEMBER";
// POLLED: '1' a poll ended; '0' a group member's poll that took no share:
// the end of its last real poll stays, and with it the others' view of
// whether it polls; 'A' it has just stepped aside: that end goes back by a
// day, so the others take its elements at their next poll.
inline constexpr char kPollerPollEndSql[] =
    "UPDATE TB_SNMP_POLLER SET DT_POLL_END = CASE :POLLED WHEN '1' THEN NOW(3) "
    "WHEN 'A' THEN DT_POLL_END - INTERVAL 1 DAY ELSE DT_POLL_END END, "
    "DT_HEARTBEAT = NOW(3), "
    "NO_ELEMENTS = :NO_ELEMENTS, NO_PORTS = :NO_PORTS, NO_FAILED = :NO_FAILED, "
    "DS_HEALTH = :DS_HEALTH WHERE ID_MEMBER = :ID_MEMBER";
// A clean stop: the row stays for the operator's record, but its heartbeat
// goes back by a day (beyond any failover), so the others count this member
// out at their next poll instead of one failover later.
inline constexpr char kPollerLeaveSql[] =
    "UPDATE TB_SNMP_POLLER SET DT_HEARTBEAT = DT_HEARTBEAT - INTERVAL 1 DAY, "
    "DS_HEALTH = CONCAT('stopped ', NOW(3)) WHERE ID_MEMBER = :ID_MEMBER";
// Live by the reader's failover time: every member of a group is meant to
// have the same one (and reads the same cycle). A heartbeat alone does not
// make a member polling: one whose last complete poll ended longer ago than
// the failover plus a cycle (a process just started counts from its start)
// is stuck in a slow poll, or stands aside, and its elements go to the
// others.
inline constexpr char kLivePollersSql[] =
    "SELECT ID_MEMBER, NM_GROUP, NO_PART, NO_PARTS, NM_HOST, DT_PROCESS_START, "
    "GREATEST(COALESCE(DT_POLL_END, DT_PROCESS_START), DT_PROCESS_START) >= "
    "NOW(3) - INTERVAL :SPAN SECOND AS POLLING FROM TB_SNMP_POLLER "
    "WHERE DT_HEARTBEAT >= NOW(3) - INTERVAL :FAILOVER SECOND ORDER BY ID_MEMBER";

struct LivePoller {
  std::string id, group, host;
  std::optional<PollPartition> partition;
  bool polling = true;  // its last poll started recently enough
};

// What is wrong with the partition settings of the live pollers outside any
// group, as one line ("" when nothing): an n that differs between them, or a
// k that two of them take.
std::string PartitionConflicts(const std::vector<LivePoller>& live);

// "" (or unreadable) gives a new random id of 32 hex digits, which is then
// kept in the file; a file that cannot be written gives that id for this
// run only and sets *kept to false.
std::string LoadMemberId(const std::string& fileName, bool* kept);
// A new random id, kept in the file as LoadMemberId keeps one.
std::string NewMemberId(const std::string& fileName, bool* kept);

struct PollerIdentity {
  // The member id is read from (or made into) idFile once the table is found,
  // so an instance without the table leaves no file behind.
  std::string idFile;
  std::string id, host, version;
  std::string group;        // "" outside a group
  PollPartition partition;  // {0, 1}: none
  int failoverSeconds = kDefaultGroupFailover;
};

// Connection settings are taken from the caller at each (re)connect, so a
// changed config.ini reaches this connection as it reaches the others.
struct PollerDbSettings {
  std::string host, database, user, password;
  unsigned timeoutSeconds = 0;  // 0: the connection's defaults
};

// Keeps this instance's row on a connection of its own, so a beat never
// interleaves with a result the poll is reading. Every call catches its own
// database errors; a lost connection is tried again at most every few
// seconds, so an unreachable server does not stall the service thread at
// every beat. Service thread only.
class PollerMembership {
 public:
  explicit PollerMembership(PollerIdentity identity);

  // Renews the heartbeat when the last one is at least half a second old.
  // The first call that finds no table leaves every later call a no-op.
  void Beat(const PollerDbSettings& settings);
  // Before a poll: stamps its start, reads the live pollers. In a group:
  // the share the poll should take (no members when this instance cannot
  // count itself live, so it polls nothing rather than elements another
  // member may own). Outside a group, or without the table: none. A member
  // that stands aside (see FallenBehind) polls nothing and does not stamp the
  // start, until its time aside is over and its statements are quick again.
  std::optional<GroupShare> PollStarting(const PollerDbSettings& settings, int cycleSeconds = 0);
  // During a poll with a share: true once its last complete poll is so old
  // that the others count this member out (failover plus cycle) while some
  // of them keep up; it then stands aside, so that the poll ends here rather
  // than racing the others over the same elements.
  bool FallenBehind();
  // While standing aside: why, for the status line; "" otherwise.
  const std::string& Aside() const { return aside_; }
  // Once per turn (stepping aside, coming back): the line to report.
  std::string TakeAsideReport();
  // A group member whose poll found (nearly) all of its ports silent while
  // another member reaches most of its own is cut off from its elements: it
  // stands aside as one that fell behind does, and the others take them.
  void PollEnded(const PollerDbSettings& settings, const PollTally& tally,
                 const std::string& health);
  // On a clean stop: the row says this instance left. Later beats would
  // bring it back, so this is the last call.
  void Leave(const PollerDbSettings& settings);

  // True once the table was found missing.
  bool TableMissing() const { return tableMissing_; }
  // A group member only: true once TB_SNMP_PORT_INFO was found without its
  // unique key on element and port. Two members could then each insert a
  // first row of the same port, so the member polls as if it had no group.
  bool PortKeyMissing() const { return portKeyMissing_; }
  // The partition conflicts as last read ("" when none or unknown).
  const std::string& Conflicts() const { return conflicts_; }
  // Once the id is known: whether its file could be written.
  bool IdKept() const { return idKept_; }
  const std::string& Id() const { return identity_.id; }
  // Once after another process was found beating under this instance's id:
  // the id it had (this instance has taken a new one since); "" otherwise.
  std::string TakeReplacedId();

 private:
  bool Ready(const PollerDbSettings& settings);
  void Fail();
  void BeatNow();
  // At the first beat: the row and the start read back in one transaction, so
  // that a twin's first beat cannot come between them.
  void JoinNow();
  // Whether another member of the group keeps up (reach: and hears most of
  // its elements); false when that cannot be read.
  bool OthersKeepUp(bool reach);
  void StepAside(const std::string& why);

  PollerIdentity identity_;
  DbConnection connection_;
  DbQuery query_{connection_};
  bool tableChecked_ = false, tableMissing_ = false, joined_ = false, idKept_ = true,
       portKeyMissing_ = false;
  std::optional<std::chrono::steady_clock::time_point> lastBeat_, lastConnectFailure_;
  std::string conflicts_;
  std::string start_;       // DT_PROCESS_START as this process wrote it
  std::string replacedId_;  // reported once through TakeReplacedId
  int cycleSeconds_ = 0;
  // On this process's clock, no later than the row says: the end of the
  // last complete poll (or the join, or the return from standing aside).
  std::optional<std::chrono::steady_clock::time_point> lastEnd_, asideUntil_;
  bool sharePoll_ = false, behindChecked_ = false, steppedAside_ = false;
  std::chrono::seconds backoff_{0};
  std::string aside_, asideReport_;
};
