// Options of the poll that setup.ini may give: how many GETs may be in flight
// at once, which part of the inventory this instance polls, what it logs and
// where it serves its metrics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  PollPartition partition;
  // False: no per-port line for ports that neither changed nor failed.
  bool logUnchangedPorts = true;
  // "ADDRESS:PORT" of the metrics endpoint; empty: none.
  std::string metricsListen;
  // POLL_GROUP; empty: no group.
  std::string group;
  int groupFailover = kDefaultGroupFailover;
  // Filled by the service before each poll in group mode.
  GroupShare share;
};

// More GETs in flight than this would mostly wait for file descriptors and
// for the bookkeeping; each one holds a socket (the GETs share one thread).
inline constexpr int kMaxPollConcurrency = 10000;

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
// "" (absent or empty): the whole inventory; "k/n" with 0 <= k < n, decimal,
// blanks allowed around the numbers. Anything else gives no value.
std::optional<PollPartition> ParsePollPartition(const std::string& text);
// "" (absent or empty) and "1": true; "0": false. Anything else gives no value.
std::optional<bool> ParseLogUnchangedPorts(const std::string& text);
// "" (absent or empty): no endpoint; "A.B.C.D:PORT" or "[IPv6]:PORT" with a
// port from 1 to 65535, blanks around allowed: that address without the
// blanks. Host names and anything else give no value, so the text never
// carries more than one address to the HTTP library.
std::optional<std::string> ParseMetricsListen(const std::string& text);
// "" (absent or blank): kDefaultGroupFailover; a whole number of seconds from
// kMinGroupFailover to kMaxGroupFailover. Anything else gives no value.
std::optional<int> ParseGroupFailover(const std::string& text);
// The group name with blanks around it removed; "" for no group. Longer than
// kMaxGroupNameLength or holding control characters gives no value.
std::optional<std::string> ParseGroupName(const std::string& text);
