// The pollers table from this instance's side: its member id, its heartbeat
// and poll figures, and what it reads about the other live pollers.
#include "monitor/poller_membership.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <map>
#include <random>
#include <utility>

#include "db/session_limits.h"
#include "db/transaction.h"
#include "monitor/port_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBeatInterval = std::chrono::milliseconds(500);
constexpr auto kReconnectPause = std::chrono::seconds(3);
// A member back from standing aside first shows that its database link is
// quick again: its beat must take less than this.
constexpr auto kQuickStatement = std::chrono::seconds(1);
// Taken by the others this long before they would count the member out, so
// that the two never poll the same element at once.
constexpr auto kAsideMargin = std::chrono::seconds(1);

bool IsMemberId(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

// At most `limit` octets without cutting a UTF-8 sequence: the column counts
// characters, and a broken sequence would be refused.
std::string Prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string PartText(const PollPartition& p) {
  return std::to_string(p.part) + "/" + std::to_string(p.parts);
}

}  // namespace

std::string PartitionConflicts(const std::vector<LivePoller>& live) {
  std::map<uint32_t, std::vector<const LivePoller*>> byParts;
  for (const LivePoller& poller : live)
    if (poller.group.empty() && poller.partition)
      byParts[poller.partition->parts].push_back(&poller);
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (byParts.size() > 1) {
    std::string list;
    for (const auto& [parts, pollers] : byParts)
      for (const LivePoller* poller : pollers)
        list += (list.empty() ? "" : ", ") + PartText(*poller->partition) + " on " + poller->host;
    add("live pollers set different partition counts (" + list + ")");
  }
  for (const auto& [parts, pollers] : byParts) {
    std::map<uint32_t, std::vector<std::string>> hosts;
    for (const LivePoller* poller : pollers) hosts[poller->partition->part].push_back(poller->host);
    for (const auto& [part, names] : hosts) {
      if (names.size() < 2) continue;
      std::string list;
      for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
      add("partition " + std::to_string(part) + "/" + std::to_string(parts) + " is taken twice (" +
          list + ")");
    }
  }
  return text;
}

std::string NewMemberId(const std::string& fileName, bool* kept) {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += kHex[random() & 15u];
  std::ofstream out(fileName, std::ios::trunc);
  out << id << "\n";
  out.close();
  if (kept) *kept = static_cast<bool>(out);
  return id;
}

std::string LoadMemberId(const std::string& fileName, bool* kept) {
  {
    std::ifstream in(fileName);
    std::string line;
    if (in && std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (IsMemberId(line)) {
        if (kept) *kept = true;
        return line;
      }
    }
  }
  return NewMemberId(fileName, kept);
}

PollerMembership::PollerMembership(PollerIdentity identity) : identity_(std::move(identity)) {}

void PollerMembership::Fail() {
  try {
    connection_.SetConnected(false);
  } catch (...) {
  }
  tableChecked_ = false;
}

bool PollerMembership::Ready(const PollerDbSettings& settings) {
  if (tableMissing_) return false;
  if (!connection_.Connected()) {
    if (lastConnectFailure_ && Clock::now() - *lastConnectFailure_ < kReconnectPause) return false;
    try {
      connection_.HostName = settings.host;
      connection_.Database = settings.database;
      connection_.User = settings.user;
      connection_.Password = settings.password;
      connection_.ClientCharset = "utf8";
      connection_.Port = 3306;
      if (settings.timeoutSeconds > 0)
        connection_.ConnectTimeout = connection_.ReadTimeout = connection_.WriteTimeout =
            settings.timeoutSeconds;
      ApplySessionLimits(connection_, static_cast<unsigned>(identity_.failoverSeconds));
      connection_.SetConnected(true);
      lastConnectFailure_.reset();
    } catch (const std::exception&) {
      lastConnectFailure_ = Clock::now();
      Fail();
      return false;
    }
  }
  if (!tableChecked_) {
    try {
      query_.SetSQL(kPollerTableExistsSql);
      query_.Open();
      tableMissing_ = query_.FieldAsInteger("N") == 0;
      query_.Close();
      tableChecked_ = true;
      // Without the table the instance holds no session beyond its own two.
      if (tableMissing_) Fail();
      if (!tableMissing_ && identity_.id.empty())
        identity_.id = LoadMemberId(identity_.idFile, &idKept_);
      if (!tableMissing_ && !identity_.group.empty()) portKeyMissing_ = !PortRowKeyExists(query_);
    } catch (const std::exception&) {
      Fail();
      return false;
    }
  }
  return !tableMissing_;
}

void PollerMembership::JoinNow() {
  DbTransaction transaction(connection_);
  BeatNow();
  query_.SetSQL(kPollerStartSql);
  query_.SetParam("ID_MEMBER", identity_.id);
  query_.Open();
  const std::string start = query_.FieldAsString("DT_PROCESS_START");
  query_.Close();
  transaction.Commit();
  start_ = start;
  joined_ = true;
}

std::string PollerMembership::TakeReplacedId() { return std::exchange(replacedId_, {}); }

void PollerMembership::BeatNow() {
  query_.SetSQL(kPollerBeatSql);
  query_.SetParam("ID_MEMBER", identity_.id);
  query_.SetParam("NM_GROUP", identity_.group);
  const bool partitioned = identity_.partition.parts > 1;
  query_.SetParam("NO_PART", partitioned ? std::to_string(identity_.partition.part) : "");
  query_.SetParam("NO_PARTS", partitioned ? std::to_string(identity_.partition.parts) : "");
  query_.SetParam("NM_HOST", identity_.host);
  query_.SetParam("NM_VERSION", identity_.version);
  query_.SetParam("FIRST", joined_ ? "0" : "1");
  query_.SetParam("START", start_);
  query_.ExecSQL();
  lastBeat_ = Clock::now();
}

void PollerMembership::Beat(const PollerDbSettings& settings) {
  if (lastBeat_ && Clock::now() - *lastBeat_ < kBeatInterval) return;
  if (!Ready(settings)) return;
  try {
    joined_ ? BeatNow() : JoinNow();
  } catch (const std::exception&) {
    Fail();
  }
}

bool PollerMembership::OthersKeepUp(bool reach) {
  try {
    query_.SetSQL(kPollersKeepingUpSql);
    query_.SetParam("NM_GROUP", identity_.group);
    query_.SetParam("ID_MEMBER", identity_.id);
    query_.SetParam("FAILOVER", std::to_string(identity_.failoverSeconds));
    query_.SetParam("SPAN", std::to_string(identity_.failoverSeconds / 2 + cycleSeconds_));
    query_.SetParam("REACH", reach ? "1" : "0");
    query_.Open();
    const bool keepUp = query_.FieldAsInteger("N") > 0;
    query_.Close();
    return keepUp;
  } catch (const std::exception&) {
    Fail();
    return false;
  }
}

void PollerMembership::StepAside(const std::string& why) {
  // Twice the failover at first, twice as long at each turn in a row, at
  // most 16 failovers, so a member that stays slow or cut off costs the
  // others a take-over now and then, not at every cycle.
  const auto failover = std::chrono::seconds(identity_.failoverSeconds);
  backoff_ = backoff_.count() == 0 ? 2 * failover : std::min(2 * backoff_, 16 * failover);
  asideUntil_ = Clock::now() + backoff_;
  sharePoll_ = false;
  steppedAside_ = true;
  aside_ = "this member " + why + " and stands aside; tries again in " +
           std::to_string(backoff_.count()) + " s";
  asideReport_ = "Poller group " + identity_.group + ": " + aside_;
}

bool PollerMembership::FallenBehind() {
  if (!sharePoll_ || !lastEnd_ || behindChecked_) return false;
  const auto span = std::chrono::seconds(identity_.failoverSeconds + cycleSeconds_);
  const auto since = Clock::now() - *lastEnd_;
  if (since < span - kAsideMargin) return false;
  // Asked once per poll: a statement costs as much as the link is slow.
  behindChecked_ = true;
  if (!OthersKeepUp(false)) return false;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  StepAside("fell behind (no complete poll for " + std::to_string(seconds) +
            " s, the others wait " + std::to_string(span.count()) + " s)");
  return true;
}

std::string PollerMembership::TakeAsideReport() { return std::exchange(asideReport_, {}); }

std::optional<GroupShare> PollerMembership::PollStarting(const PollerDbSettings& settings,
                                                         int cycleSeconds) {
  cycleSeconds_ = std::max(cycleSeconds, 0);
  sharePoll_ = behindChecked_ = false;
  const bool ready = Ready(settings);
  const bool grouped = !identity_.group.empty() && !portKeyMissing_;
  GroupShare share;
  // Before the id is known the share still marks the poll as a member's,
  // and with no members it polls nothing.
  share.self = identity_.id.empty() ? std::string("?") : identity_.id;
  if (!ready) {
    if (tableMissing_ || !grouped) return std::nullopt;
    return share;
  }
  try {
    const auto beatStart = Clock::now();
    if (!joined_) lastEnd_ = beatStart;
    joined_ ? BeatNow() : JoinNow();
    if (asideUntil_ && Clock::now() >= *asideUntil_ && Clock::now() - beatStart < kQuickStatement) {
      // The others count it in again after its first complete poll; until
      // then both poll its share, guarded.
      lastEnd_ = Clock::now();
      asideUntil_.reset();
      aside_.clear();
      asideReport_ = "Poller group " + identity_.group + ": this member polls its share again";
    }
    const bool aside = grouped && asideUntil_.has_value();
    if (!aside) {
      query_.SetSQL(kPollerPollStartSql);
      query_.SetParam("ID_MEMBER", identity_.id);
      query_.ExecSQL();
    }
    query_.SetSQL(kLivePollersSql);
    query_.SetParam("FAILOVER", std::to_string(identity_.failoverSeconds));
    query_.SetParam("SPAN", std::to_string(identity_.failoverSeconds + cycleSeconds_));
    query_.Open();
    std::vector<LivePoller> live;
    bool twin = false;
    for (; !query_.Eof(); query_.Next()) {
      LivePoller poller;
      poller.id = query_.FieldAsString("ID_MEMBER");
      if (poller.id == identity_.id && query_.FieldAsString("DT_PROCESS_START") != start_)
        twin = true;
      poller.group = query_.FieldAsString("NM_GROUP");
      poller.host = query_.FieldAsString("NM_HOST");
      poller.polling = query_.FieldAsInteger("POLLING") != 0;
      if (!query_.FieldAsString("NO_PARTS").empty())
        poller.partition = PollPartition{static_cast<uint32_t>(query_.FieldAsInteger("NO_PART")),
                                         static_cast<uint32_t>(query_.FieldAsInteger("NO_PARTS"))};
      live.push_back(std::move(poller));
    }
    query_.Close();
    if (twin) {
      // Another process started under this id after this one: the row is
      // its now. This one takes a new id (kept in the file, so that the two
      // installations differ from now on) and sits this poll out, since its
      // view of the group is the other's.
      replacedId_ = identity_.id;
      identity_.id = NewMemberId(identity_.idFile, &idKept_);
      joined_ = false;
      start_.clear();
      share.self = identity_.id;
      return grouped ? std::optional<GroupShare>(share) : std::nullopt;
    }
    conflicts_ = grouped ? std::string() : PartitionConflicts(live);
    if (!grouped) return std::nullopt;
    bool selfLive = false;
    // Itself it counts by its heartbeat alone: back from standing aside, it
    // polls its share before its first complete poll shows the others.
    for (const LivePoller& poller : live) {
      if (poller.group != identity_.group) continue;
      const bool self = poller.id == identity_.id;
      if (self) selfLive = true;
      if (self || poller.polling) share.members.push_back(poller.id);
    }
    if (!selfLive || aside) share.members.clear();
    sharePoll_ = !share.members.empty();
    return share;
  } catch (const std::exception&) {
    Fail();
    if (!grouped) return std::nullopt;
    return share;
  }
}

void PollerMembership::Leave(const PollerDbSettings& settings) {
  if (!joined_ || !Ready(settings)) return;
  try {
    query_.SetSQL(kPollerLeaveSql);
    query_.SetParam("ID_MEMBER", identity_.id);
    query_.ExecSQL();
  } catch (const std::exception&) {
    // Not said: the others count this member out one failover later.
    Fail();
  }
}

void PollerMembership::PollEnded(const PollerDbSettings& settings, const PollTally& tally,
                                 const std::string& health) {
  const bool grouped = !identity_.group.empty() && !portKeyMissing_;
  // Nearly all: a port or two that answer (a local element, a fluke) do not
  // make a member that lost its network a healthy one.
  const bool silent = tally.ports > 0 && tally.failedPorts * 10 >= tally.ports * 9;
  if (sharePoll_ && !FallenBehind() && Ready(settings)) {
    if (silent && OthersKeepUp(true))
      StepAside("hears almost none of its elements (" + std::to_string(tally.failedPorts) + " of " +
                std::to_string(tally.ports) +
                " ports failed) while the others reach theirs: cut off from the elements");
    else  // a poll of a share that went well: the next time aside starts short
      backoff_ = std::chrono::seconds(0);
  }
  const bool polled = !grouped || sharePoll_;
  const std::string mark = std::exchange(steppedAside_, false) ? "A" : polled ? "1" : "0";
  sharePoll_ = false;
  const auto sent = Clock::now();
  if (!Ready(settings)) return;
  try {
    query_.SetSQL(kPollerPollEndSql);
    query_.SetParam("POLLED", mark);
    query_.SetParam("ID_MEMBER", identity_.id);
    query_.SetParam("NO_ELEMENTS", std::to_string(tally.elements));
    query_.SetParam("NO_PORTS", std::to_string(tally.ports));
    query_.SetParam("NO_FAILED", std::to_string(tally.failedPorts));
    query_.SetParam("DS_HEALTH", Prefix(health, 2000));
    query_.ExecSQL();
    lastBeat_ = Clock::now();
    if (polled) lastEnd_ = sent;
  } catch (const std::exception&) {
    Fail();
  }
}
