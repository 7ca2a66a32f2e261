// The poll options of setup.ini: the partition hash that operators compute by
// hand, and which texts are understood.
#include <gtest/gtest.h>

#include <map>

#include "monitor/poll_options.h"

namespace {

// FNV-1a starts from its offset basis, then for each octet does an XOR and a multiplication modulo
// 2^32. The empty text mixes in nothing, so its hash is the basis itself.
TEST(PollOptions, PartitionHashIsFnv1aOfTheUtf8Octets) {
  // The published FNV-1a vectors, and ids as an operator's one-line script
  // (the README's) computes them.
  EXPECT_EQ(PartitionHash(""), 2166136261u);
  EXPECT_EQ(PartitionHash("a"), 0xe40c292cu);
  EXPECT_EQ(PartitionHash("NE-0001"), 777313376u);
  // Two characters but six octets in UTF-8: hashing code points or another encoding would give a
  // different number, and with it another partition.
  EXPECT_EQ(PartitionHash("국사"), 199515127u);
  // The part is the hash modulo the number of parts: 777313376 = 3 * 259104458 + 2, so this id
  // belongs to part 2 of 3. With one part the remainder is 0 for any id, so 0/1 takes them all.
  EXPECT_TRUE(InPartition("NE-0001", {2, 3}));
  EXPECT_FALSE(InPartition("NE-0001", {0, 3}));
  EXPECT_TRUE(InPartition("NE-0001", {0, 1}));
}

TEST(PollOptions, TextsThatAreUnderstood) {
  const struct {
    const char* text;
    // nullopt is a text that is not understood, kept apart from 1, which blank text and 0 both
    // give. The caller needs the difference to know when to warn.
    std::optional<int> concurrency;
  } concurrency[] = {{"", 1},
                     {"  ", 1},
                     {"0", 1},
                     {"1", 1},
                     {"256", 256},
                     {" 8 ", 8},
                     {"10000", 10000},
                     {"10001", std::nullopt},
                     {"-1", std::nullopt},
                     {"8x", std::nullopt},
                     {"0x10", std::nullopt},
                     {"99999999999", std::nullopt}};
  // The last text does not fit 32 bits, so a parser that wrapped instead of refusing could let it
  // through as some number.
  for (const auto& c : concurrency)
    EXPECT_EQ(ParsePollConcurrency(c.text), c.concurrency) << c.text;

  const struct {
    const char* text;
    bool valid;
    // Parts count from 0, so k runs to n - 1 and 3/3 is refused. In the rows marked invalid these
    // two are fillers that are not compared.
    uint32_t part, parts;
  } partition[] = {{"", true, 0, 1},     {"0/3", true, 0, 3},   {" 2 / 3 ", true, 2, 3},
                   {"0/1", true, 0, 1},  {"3/3", false, 0, 0},  {"0/0", false, 0, 0},
                   {"1", false, 0, 0},   {"-1/3", false, 0, 0}, {"1/3/4", false, 0, 0},
                   {"a/3", false, 0, 0}, {"/3", false, 0, 0}};
  for (const auto& c : partition) {
    const auto parsed = ParsePollPartition(c.text);
    // Stops the whole test at the first row that disagrees, so the rows after it are not tried.
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    // Rows that are rightly refused pass the check above with an empty optional, which must not be
    // dereferenced.
    if (parsed) {
      EXPECT_EQ(parsed->part, c.part) << c.text;
      EXPECT_EQ(parsed->parts, c.parts) << c.text;
    }
  }
}

// The number counts repeats after the first send, so 0 still sends a GET once; 5 is the most that
// is taken.
TEST(PollOptions, RetryTexts) {
  const struct {
    const char* text;
    std::optional<int> retries;
  } retries[] = {{"", 0},
                 {" ", 0},
                 {"0", 0},
                 {" 3 ", 3},
                 {"5", 5},
                 {"6", std::nullopt},
                 {"-1", std::nullopt},
                 {"3 times", std::nullopt},
                 {"99999999999", std::nullopt}};
  for (const auto& c : retries) EXPECT_EQ(ParseSnmpRetries(c.text), c.retries) << c.text;
}

// The text must be exactly 0 or 1 once outer blanks are gone: 00 is refused although its value is
// zero. Blank text keeps the default, true.
TEST(PollOptions, LogTexts) {
  const struct {
    const char* text;
    std::optional<bool> value;
  } logUnchanged[] = {{"", true},           {" 1 ", true},        {"0", false},
                      {"00", std::nullopt}, {"no", std::nullopt}, {"2", std::nullopt}};
  // Both sides are optionals, so a refused text cannot pass for false.
  for (const auto& c : logUnchanged) EXPECT_EQ(ParseLogUnchangedPorts(c.text), c.value) << c.text;
}

// The [SERVICE] keys as the service reads them: what each value gives, the
// warning of each value that is not understood (its default kept), and the
// open-file limit asked only when GETs are to run side by side.
TEST(PollOptions, SetupKeysGiveOptionsAndWarnings) {
  using Keys = std::map<std::string, std::string>;
  const struct {
    const char* what;
    Keys keys;
    // What the limit callback returns; -1 marks the cases in which it must not be called at all.
    int limit;
    int concurrency;
    int retries;
    PollPartition partition;
    bool logUnchanged;
    std::string group;
    int failover;
    // Full texts in the order they are expected, since operators read them as they stand.
    std::vector<std::string> warnings;
  } cases[] = {
      {"none", {}, -1, 1, 0, {0, 1}, true, "", kDefaultGroupFailover, {}},
      {"all understood",
       {{"POLL_CONCURRENCY", "256"},
        {"SNMP_RETRIES", "3"},
        {"POLL_PARTITION", "1/3"},
        {"LOG_UNCHANGED_PORTS", "0"},
        {"POLL_GROUP", " east "},
        {"POLL_GROUP_FAILOVER", "30"}},
       1024,
       256,
       3,
       {1, 3},
       false,
       "east",
       30,
       {}},
      {"cut to the open-file limit",
       {{"POLL_CONCURRENCY", "5000"}},
       1024,
       960,
       0,
       {0, 1},
       true,
       "",
       kDefaultGroupFailover,
       {"setup.ini [SERVICE] POLL_CONCURRENCY=5000 is more than the open-file limit allows; the "
        "poll keeps 960 GETs in flight"}},
      {"a limit with no room",
       {{"POLL_CONCURRENCY", "8"}},
       60,
       1,
       0,
       {0, 1},
       true,
       "",
       kDefaultGroupFailover,
       {"setup.ini [SERVICE] POLL_CONCURRENCY=8 is more than the open-file limit allows; the "
        "poll keeps 1 GETs in flight"}},
      {"nothing understood, warned in the keys' order",
       {{"POLL_CONCURRENCY", "many"},
        {"SNMP_RETRIES", "9"},
        {"POLL_PARTITION", "3/3"},
        {"LOG_UNCHANGED_PORTS", "no"},
        {"POLL_GROUP", std::string(65, 'g')},
        {"POLL_GROUP_FAILOVER", "7"}},
       -1,
       1,
       0,
       {0, 1},
       true,
       "",
       kDefaultGroupFailover,
       {"setup.ini [SERVICE] POLL_CONCURRENCY=many is not a number from 0 to 10000; the poll "
        "sends one GET at a time",
        "setup.ini [SERVICE] SNMP_RETRIES=9 is not a number from 0 to 5; each GET is sent once",
        "setup.ini [SERVICE] POLL_PARTITION=3/3 is not k/n with 0 <= k < n; every element is "
        "polled",
        "setup.ini [SERVICE] LOG_UNCHANGED_PORTS=no is not 0 or 1; every port's line is logged",
        "setup.ini [SERVICE] POLL_GROUP is longer than 64 characters or holds control "
        "characters; no group is joined",
        "setup.ini [SERVICE] POLL_GROUP_FAILOVER=7 is not a whole number of seconds from 8 to "
        "3600; the group uses 10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool limitAsked = false;
    // The reader gets its keys and the open-file limit through callbacks, so the test needs
    // neither a setup.ini nor the real limit of the process.
    const PollSettings settings = ReadPollSettings(
        [&c](const std::string& key) {
          const auto found = c.keys.find(key);
          // A missing key reads as empty text, so leaving a key out and leaving its value blank
          // give the same default.
          return found == c.keys.end() ? std::string() : found->second;
        },
        [&] {
          limitAsked = true;
          return c.limit;
        });
    // A concurrency of 1, by default or after a text that is not understood, must not ask for the
    // limit.
    EXPECT_EQ(limitAsked, c.limit >= 0);
    // The value after the cut: a limit of 1024 leaves 960, which is 64 fewer, so 5000 is cut and
    // 256 is not. A limit of 60 leaves no room, yet the result stays at 1 so that the poll can
    // still run.
    EXPECT_EQ(settings.options.concurrency, c.concurrency);
    EXPECT_EQ(settings.options.retries, c.retries);
    EXPECT_EQ(settings.options.partition.part, c.partition.part);
    EXPECT_EQ(settings.options.partition.parts, c.partition.parts);
    EXPECT_EQ(settings.options.logUnchangedPorts, c.logUnchanged);
    EXPECT_EQ(settings.options.group, c.group);
    EXPECT_EQ(settings.options.groupFailover, c.failover);
    // Compares the whole list, so a surplus, missing or reordered warning fails too.
    EXPECT_EQ(settings.warnings, c.warnings);
  }
}

}  // namespace
