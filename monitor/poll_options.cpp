// Poll options: the partition hash and the readers of the two setup.ini
// texts that steer the poll's concurrency and its part of the inventory.
#include "monitor/poll_options.h"

#include <cctype>

namespace {

// Decimal digits only, blanks around them allowed, at most 9 digits so that
// the value always fits.
std::optional<uint32_t> ParseCount(const std::string& text, size_t from, size_t to) {
  while (from < to && std::isblank(static_cast<unsigned char>(text[from]))) ++from;
  while (to > from && std::isblank(static_cast<unsigned char>(text[to - 1]))) --to;
  if (from == to || to - from > 9) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = from; i < to; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return value;
}

}  // namespace

uint32_t PartitionHash(const std::string& idMgobj) {
  uint32_t hash = 2166136261u;
  for (const char c : idMgobj) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

bool InPartition(const std::string& idMgobj, const PollPartition& partition) {
  return partition.parts <= 1 || PartitionHash(idMgobj) % partition.parts == partition.part;
}

std::optional<int> ParsePollConcurrency(const std::string& text) {
  if (text.find_first_not_of(" \t") == std::string::npos) return 1;
  const auto value = ParseCount(text, 0, text.size());
  if (!value || *value > static_cast<uint32_t>(kMaxPollConcurrency)) return std::nullopt;
  return *value == 0 ? 1 : static_cast<int>(*value);
}

std::optional<PollPartition> ParsePollPartition(const std::string& text) {
  if (text.find_first_not_of(" \t") == std::string::npos) return PollPartition{};
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto part = ParseCount(text, 0, slash);
  const auto parts = ParseCount(text, slash + 1, text.size());
  if (!part || !parts || *part >= *parts) return std::nullopt;
  return PollPartition{*part, *parts};
}
