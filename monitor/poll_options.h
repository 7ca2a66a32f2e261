// Options of the poll that setup.ini may give: how many GETs may be in flight
// at once, which part of the inventory this instance polls, what it logs and
// where it serves its metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Part `part` of `parts`: the elements whose PartitionHash(ID_MGOBJ) % parts
// equals part. {0, 1} is the whole inventory.
struct PollPartition {
  uint32_t part = 0;
  uint32_t parts = 1;
};

struct PollOptions {
  // 1: one GET at a time, each result stored before the next GET is sent.
  int concurrency = 1;
  PollPartition partition;
  // False: no per-port line for ports that neither changed nor failed.
  bool logUnchangedPorts = true;
  // "ADDRESS:PORT" of the metrics endpoint; empty: none.
  std::string metricsListen;
};

// More GETs in flight than this would mostly wait for file descriptors and
// for the bookkeeping; each one holds a socket (the GETs share one thread).
inline constexpr int kMaxPollConcurrency = 10000;

// FNV-1a, 32 bits, over the UTF-8 octets of the element id: offset basis
// 2166136261, prime 16777619; each octet is XORed in, then the product taken
// modulo 2^32. An operator can compute it in one line of any language.
uint32_t PartitionHash(const std::string& idMgobj);
bool InPartition(const std::string& idMgobj, const PollPartition& partition);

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
