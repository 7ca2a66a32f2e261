// Options of the poll that setup.ini may give: how many GETs may be in flight
// at once, which part of the inventory this instance polls, what it logs and
// which group it joins; and the reader of those keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/settings.h"

// Part `part` of `parts`: the elements whose PartitionHash(ID_MGOBJ) % parts
// equals part. {0, 1} is the whole inventory.
struct PollPartition {
  uint32_t part = 0;
  uint32_t parts = 1;
};

// The live members of a poller group as this instance last read them, itself
// included. Empty self: no group; the partition decides.
struct GroupShare {
  std::string self;
  std::vector<std::string> members;
};

// A member whose heartbeat is older than this many seconds is taken for dead.
inline constexpr int kDefaultGroupFailover = 10;
// A database cluster that loses a node holds every write for about 6 s; a
// heartbeat stamped before that pause is already that old when it commits.
inline constexpr int kMinGroupFailover = 8;
// Longer would leave elements unwatched for most of an hour.
inline constexpr int kMaxGroupFailover = 3600;
// The members table's column width.
inline constexpr size_t kMaxGroupNameLength = 64;

struct PollOptions {
  // 1: one GET at a time, each result stored before the next GET is sent.
  int concurrency = 1;
  // SNMP_RETRIES: how many times an unanswered GET is sent again.
  int retries = 0;
  PollPartition partition;
  // False: no per-port line for ports that neither changed nor failed.
  bool logUnchangedPorts = true;
  // POLL_GROUP; empty: no group.
  std::string group;
  int groupFailover = kDefaultGroupFailover;
  // Filled by the service before each poll in group mode.
  GroupShare share;
};

// Each retry costs a silent element one more timeout per GET.
inline constexpr int kMaxSnmpRetries = 5;

// More GETs in flight than this would mostly wait for file descriptors and
// for the bookkeeping; each one holds a socket (the GETs share one thread).
inline constexpr int kMaxPollConcurrency = 10000;

// The poll's keys of setup.ini's [SERVICE] section, and what was wrong with
// them: each value that is not understood keeps its default and leaves one
// warning for the system log, in the order of the keys.
struct PollSettings {
  PollOptions options;
  std::vector<std::string> warnings;
};
// POLL_CONCURRENCY, SNMP_RETRIES, POLL_PARTITION, LOG_UNCHANGED_PORTS,
// POLL_GROUP and POLL_GROUP_FAILOVER through read. openFileLimit (the limit in effect after
// raising it) is asked only when more than one GET is to be in flight: each
// holds a socket, so the concurrency is cut to what the limit allows (the
// engine cuts it again to the descriptors free when a poll starts).
[[nodiscard]] PollSettings ReadPollSettings(const SettingReader& read,
                                            const std::function<int()>& openFileLimit);

// FNV-1a, 32 bits, over the UTF-8 octets of the element id: offset basis
// 2166136261, prime 16777619; each octet is XORed in, then the product taken
// modulo 2^32. An operator can compute it in one line of any language.
uint32_t PartitionHash(const std::string& idMgobj);
bool InPartition(const std::string& idMgobj, const PollPartition& partition);
// Whether this instance polls the element: by rendezvous over the group's
// live members when it has a group share, else by its partition.
bool Assigned(const std::string& idMgobj, const PollOptions& options);

// "" (absent or empty), "0" and "1": one at a time; "N" up to
// kMaxPollConcurrency: N. Anything else gives no value.
std::optional<int> ParsePollConcurrency(const std::string& text);
// "" (absent or empty): 0; a whole number up to kMaxSnmpRetries. Anything
// else gives no value.
std::optional<int> ParseSnmpRetries(const std::string& text);
// "" (absent or empty): the whole inventory; "k/n" with 0 <= k < n, decimal,
// blanks allowed around the numbers. Anything else gives no value.
std::optional<PollPartition> ParsePollPartition(const std::string& text);
// "" (absent or empty) and "1": true; "0": false. Anything else gives no value.
std::optional<bool> ParseLogUnchangedPorts(const std::string& text);
// "" (absent or blank): kDefaultGroupFailover; a whole number of seconds from
// kMinGroupFailover to kMaxGroupFailover. Anything else gives no value.
std::optional<int> ParseGroupFailover(const std::string& text);
// The group name with blanks around it removed; "" for no group. Longer than
// kMaxGroupNameLength or holding control characters gives no value.
std::optional<std::string> ParseGroupName(const std::string& text);
