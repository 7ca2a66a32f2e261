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

}  // namespace
