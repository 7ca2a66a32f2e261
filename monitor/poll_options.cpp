// Poll options: the partition hash and the readers of the two setup.ini
// texts that steer the poll's concurrency and its part of the inventory.
#include "monitor/poll_options.h"

#include <cctype>

#include "monitor/poll_group.h"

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

std::string Trimmed(const std::string& text) {
  const size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

bool IsIpv4(const std::string& text) {
  size_t from = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = part < 3 ? text.find('.', from) : text.size();
    if (dot == std::string::npos || dot - from > 3) return false;
    const auto value = ParseCount(text, from, dot);
    if (!value || *value > 255 || std::isblank(static_cast<unsigned char>(text[from])) ||
        std::isblank(static_cast<unsigned char>(text[dot - 1])))
      return false;
    from = dot + 1;
  }
  return true;
}

bool IsIpv6(const std::string& text) {
  return !text.empty() && text.find(':') != std::string::npos &&
         text.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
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

bool Assigned(const std::string& idMgobj, const PollOptions& options) {
  if (options.share.self.empty()) return InPartition(idMgobj, options.partition);
  return RendezvousOwner(idMgobj, options.share.members) == options.share.self;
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

std::optional<bool> ParseLogUnchangedPorts(const std::string& text) {
  const std::string value = Trimmed(text);
  if (value.empty() || value == "1") return true;
  if (value == "0") return false;
  return std::nullopt;
}

std::optional<std::string> ParseMetricsListen(const std::string& text) {
  const std::string value = Trimmed(text);
  if (value.empty()) return value;
  const size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon + 1 == value.size() || colon + 6 < value.size())
    return std::nullopt;
  const std::string host = value.substr(0, colon);
  const auto port = ParseCount(value, colon + 1, value.size());
  if (!port || *port < 1 || *port > 65535 ||
      std::isblank(static_cast<unsigned char>(value[colon + 1])))
    return std::nullopt;
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (bracketed ? !IsIpv6(host.substr(1, host.size() - 2)) : !IsIpv4(host)) return std::nullopt;
  return value;
}

std::optional<int> ParseGroupFailover(const std::string& text) {
  if (text.find_first_not_of(" \t") == std::string::npos) return kDefaultGroupFailover;
  const auto value = ParseCount(text, 0, text.size());
  if (!value || *value < static_cast<uint32_t>(kMinGroupFailover) ||
      *value > static_cast<uint32_t>(kMaxGroupFailover))
    return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<std::string> ParseGroupName(const std::string& text) {
  const size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return std::string();
  const size_t to = text.find_last_not_of(" \t") + 1;
  std::string name = text.substr(from, to - from);
  if (name.size() > kMaxGroupNameLength) return std::nullopt;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  return name;
}
