// The poll options of setup.ini: the partition hash that operators compute by
// hand, and which texts are understood.
#include <gtest/gtest.h>

#include "monitor/poll_options.h"

namespace {

TEST(PollOptions, PartitionHashIsFnv1aOfTheUtf8Octets) {
  // The published FNV-1a vectors, and ids as an operator's one-line script
  // (the README's) computes them.
  EXPECT_EQ(PartitionHash(""), 2166136261u);
  EXPECT_EQ(PartitionHash("a"), 0xe40c292cu);
  EXPECT_EQ(PartitionHash("NE-0001"), 777313376u);
  EXPECT_EQ(PartitionHash("국사"), 199515127u);
  EXPECT_TRUE(InPartition("NE-0001", {2, 3}));
  EXPECT_FALSE(InPartition("NE-0001", {0, 3}));
  EXPECT_TRUE(InPartition("NE-0001", {0, 1}));
}

TEST(PollOptions, TextsThatAreUnderstood) {
  const struct {
    const char* text;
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
  for (const auto& c : concurrency)
    EXPECT_EQ(ParsePollConcurrency(c.text), c.concurrency) << c.text;

  const struct {
    const char* text;
    bool valid;
    uint32_t part, parts;
  } partition[] = {{"", true, 0, 1},     {"0/3", true, 0, 3},   {" 2 / 3 ", true, 2, 3},
                   {"0/1", true, 0, 1},  {"3/3", false, 0, 0},  {"0/0", false, 0, 0},
                   {"1", false, 0, 0},   {"-1/3", false, 0, 0}, {"1/3/4", false, 0, 0},
                   {"a/3", false, 0, 0}, {"/3", false, 0, 0}};
  for (const auto& c : partition) {
    const auto parsed = ParsePollPartition(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->part, c.part) << c.text;
      EXPECT_EQ(parsed->parts, c.parts) << c.text;
    }
  }
}

TEST(PollOptions, LogAndMetricsTexts) {
  const struct {
    const char* text;
    std::optional<bool> value;
  } logUnchanged[] = {{"", true},           {" 1 ", true},        {"0", false},
                      {"00", std::nullopt}, {"no", std::nullopt}, {"2", std::nullopt}};
  for (const auto& c : logUnchanged) EXPECT_EQ(ParseLogUnchangedPorts(c.text), c.value) << c.text;

  // Only one literal address with a port reaches the HTTP library: its own
  // option syntax (lists, "s" for TLS, "r" for redirects) and names are refused.
  const struct {
    const char* text;
    std::optional<std::string> value;
  } listen[] = {{"", ""},
                {" 127.0.0.1:9464 ", "127.0.0.1:9464"},
                {"0.0.0.0:1", "0.0.0.0:1"},
                {"[::1]:9464", "[::1]:9464"},
                {"127.0.0.1:65536", std::nullopt},
                {"127.0.0.1:0", std::nullopt},
                {"127.0.0.256:9464", std::nullopt},
                {"127.0.0:9464", std::nullopt},
                {"9464", std::nullopt},
                {":9464", std::nullopt},
                {"localhost:9464", std::nullopt},
                {"127.0.0.1:9464s", std::nullopt},
                {"127.0.0.1:9464,127.0.0.1:9465", std::nullopt},
                {"[::1]:", std::nullopt},
                {"::1:9464", std::nullopt}};
  for (const auto& c : listen) EXPECT_EQ(ParseMetricsListen(c.text), c.value) << c.text;
}

}  // namespace
