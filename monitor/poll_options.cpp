// Poll options: the partition hash, the parsers of setup.ini's poll texts and
// the reader that applies them to the [SERVICE] keys.
#include "monitor/poll_options.h"

#include <cctype>

#include "monitor/get_engine.h"
#include "monitor/poll_group.h"

namespace {

// Decimal digits only, blanks around them allowed, at most 9 digits so that
// the value always fits.
std::optional<uint32_t> ParseCount(const std::string& text, size_t from, size_t to) {
  while (from < to && std::isblank(static_cast<unsigned char>(text[from]))) ++from;
  while (to > from && std::isblank(static_cast<unsigned char>(text[to - 1]))) --to;
  // Leading zeros count towards the nine digits, so "0000000001" is refused although its value is
  // 1.
  if (from == to || to - from > 9) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = from; i < to; ++i) {
    // Refuses signs and inner blanks as well, so "-1" and "1 2" give no value rather than a part
    // of the text.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return value;
}

std::string Trimmed(const std::string& text) {
  const size_t from = text.find_first_not_of(" \t");
  // An all-blank text has to leave here: substr throws when its start is npos.
  if (from == std::string::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

}  // namespace

uint32_t PartitionHash(const std::string& idMgobj) {
  uint32_t hash = 2166136261u;
  for (const char c : idMgobj) {
    // Where char is signed, an octet from 0x80 up would be sign-extended without the cast and
    // change the upper 24 bits too, so instances on different platforms could disagree about an
    // element.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

bool InPartition(const std::string& idMgobj, const PollPartition& partition) {
  // Testing parts first also keeps a count of 0 away from the modulo. With 4 parts, a hash of 10
  // leaves 2, so only part 2 takes the element.
  return partition.parts <= 1 || PartitionHash(idMgobj) % partition.parts == partition.part;
}

bool Assigned(const std::string& idMgobj, const PollOptions& options) {
  // A group share overrides the partition altogether. If self is set but the member list is empty,
  // the owner comes back as "" and no element is assigned.
  if (options.share.self.empty()) return InPartition(idMgobj, options.partition);
  return RendezvousOwner(idMgobj, options.share.members) == options.share.self;
}

std::optional<int> ParsePollConcurrency(const std::string& text) {
  // Blank text is settled before ParseCount, which gives no value for it; otherwise an absent key
  // would be reported as a bad one.
  if (text.find_first_not_of(" \t") == std::string::npos) return 1;
  const auto value = ParseCount(text, 0, text.size());
  if (!value || *value > static_cast<uint32_t>(kMaxPollConcurrency)) return std::nullopt;
  // 0 is folded into 1, so a successful parse never yields a concurrency below 1.
  return *value == 0 ? 1 : static_cast<int>(*value);
}

std::optional<int> ParseSnmpRetries(const std::string& text) {
  if (text.find_first_not_of(" \t") == std::string::npos) return 0;
  const auto value = ParseCount(text, 0, text.size());
  if (!value || *value > static_cast<uint32_t>(kMaxSnmpRetries)) return std::nullopt;
  // Here 0 stays 0, as it is a meaningful setting: no repeat after the first try.
  return static_cast<int>(*value);
}

std::optional<PollPartition> ParsePollPartition(const std::string& text) {
  if (text.find_first_not_of(" \t") == std::string::npos) return PollPartition{};
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  // For "1/4" the slash is at 1, so the part is read from [0, 1) and the count from [2, 3). A
  // second slash falls into the count's range and fails its digit test.
  const auto part = ParseCount(text, 0, slash);
  const auto parts = ParseCount(text, slash + 1, text.size());
  // The comparison also rules out a count of 0, because no part is below it: "0/0" gives no value,
  // while "0/1" is the whole inventory.
  if (!part || !parts || *part >= *parts) return std::nullopt;
  return PollPartition{*part, *parts};
}

std::optional<bool> ParseLogUnchangedPorts(const std::string& text) {
  const std::string value = Trimmed(text);
  // Compared as text, not as a number, so "01" is refused here although the numeric keys would
  // accept it.
  if (value.empty() || value == "1") return true;
  if (value == "0") return false;
  return std::nullopt;
}

std::optional<int> ParseGroupFailover(const std::string& text) {
  if (text.find_first_not_of(" \t") == std::string::npos) return kDefaultGroupFailover;
  const auto value = ParseCount(text, 0, text.size());
  // The lower bound refuses 0 as well, so it cannot be used to switch the failover off.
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
  // The length is taken after trimming, so blanks around a name of exactly 64 octets do not make
  // it too long.
  if (name.size() > kMaxGroupNameLength) return std::nullopt;
  // A tab inside the name is refused here, since trimming removed only the outer ones. The cast
  // lets octets from 0x80 up pass; as negative chars they would compare below 0x20.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  return name;
}

namespace {

// One key: its value parsed into target, or target keeps its default and the
// warning "setup.ini [SERVICE] KEY=VALUE" followed by rest is left. Returns
// the key's text.
template <typename T, typename Parse>
std::string ReadKey(const SettingReader& read, const std::string& key, Parse parse, T& target,
                    const std::string& rest, std::vector<std::string>& warnings) {
  std::string text = read(key);
  // Tests whether a value is present, not what it is: LOG_UNCHANGED_PORTS=0 parses to a present
  // false, which is stored and not taken for a failure.
  if (const auto value = parse(text))
    target = *value;
  else
    warnings.push_back("setup.ini [SERVICE] " + key + "=" + text + rest);
  return text;
}

}  // namespace

// A bad value costs only its own key, because each one starts from the default in PollOptions and
// the reading goes on. The group share is left empty, so until it is filled Assigned goes by the
// partition.
PollSettings ReadPollSettings(const SettingReader& read,
                              const std::function<int()>& openFileLimit) {
  PollSettings settings;
  PollOptions& options = settings.options;
  std::vector<std::string>& warnings = settings.warnings;
  const std::string concurrency =
      ReadKey(read, "POLL_CONCURRENCY", ParsePollConcurrency, options.concurrency,
              " is not a number from 0 to " + std::to_string(kMaxPollConcurrency) +
                  "; the poll sends one GET at a time",
              warnings);
  // A refused text has left the default of 1, so it skips this step and the key gets one warning
  // at most.
  if (options.concurrency > 1) {
    // Room is left for the database, the log, the settings files and scrapes.
    const int room = openFileLimit() - kDescriptorsBesideTheGets;
    if (options.concurrency > room) {
      // With room for 500, a wanted 2000 becomes 500. When the limit does not even cover the
      // reserve, room is 0 or negative, and the floor of 1 still lets the poll run.
      options.concurrency = room > 1 ? room : 1;
      warnings.push_back("setup.ini [SERVICE] POLL_CONCURRENCY=" + concurrency +
                         " is more than the open-file limit allows; the poll keeps " +
                         std::to_string(options.concurrency) + " GETs in flight");
    }
  }
  ReadKey(
      read, "SNMP_RETRIES", ParseSnmpRetries, options.retries,
      " is not a number from 0 to " + std::to_string(kMaxSnmpRetries) + "; each GET is sent once",
      warnings);
  ReadKey(read, "POLL_PARTITION", ParsePollPartition, options.partition,
          " is not k/n with 0 <= k < n; every element is polled", warnings);
  ReadKey(read, "LOG_UNCHANGED_PORTS", ParseLogUnchangedPorts, options.logUnchangedPorts,
          " is not 0 or 1; every port's line is logged", warnings);
  // The group's name may be long or unprintable: its warning leaves it out.
  if (const auto value = ParseGroupName(read("POLL_GROUP")))
    options.group = *value;
  else
    warnings.push_back("setup.ini [SERVICE] POLL_GROUP is longer than " +
                       std::to_string(kMaxGroupNameLength) +
                       " characters or holds control characters; no group is joined");
  // Read whether or not a group is named, so a bad number is reported even while it has no group
  // to apply to.
  ReadKey(read, "POLL_GROUP_FAILOVER", ParseGroupFailover, options.groupFailover,
          " is not a whole number of seconds from " + std::to_string(kMinGroupFailover) + " to " +
              std::to_string(kMaxGroupFailover) + "; the group uses " +
              std::to_string(kDefaultGroupFailover),
          warnings);
  return settings;
}
