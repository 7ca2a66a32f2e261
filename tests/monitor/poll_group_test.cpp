// Rendezvous assignment over a poller group's live members, the group
// settings of setup.ini, the member id file and the partition conflicts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "monitor/poll_group.h"
#include "monitor/poll_options.h"
#include "monitor/poller_membership.h"

namespace {

// Gives distinct ids of one length in sequence, NE-1000 to NE-3999 for a count of 3000, so a weak
// hash would show as clumps.
std::vector<std::string> Elements(int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back("NE-" + std::to_string(1000 + i));
  return ids;
}

// Asks for the owner of the same element under three member lists and compares the answers: the
// starting group, the group without b2, and the group with d4 added.
TEST(PollGroup, OnlyTheElementsOfAMemberThatComesOrGoesMove) {
  const std::vector<std::string> three = {"a1", "b2", "c3"};
  const std::vector<std::string> withoutB = {"a1", "c3"};
  const std::vector<std::string> withD = {"a1", "b2", "c3", "d4"};
  std::map<std::string, int> movedTo;
  for (const std::string& id : Elements(3000)) {
    const std::string before = RendezvousOwner(id, three);
    const std::string gone = RendezvousOwner(id, withoutB);
    const std::string joined = RendezvousOwner(id, withD);
    // An element of b2 has to move, since b2 is not in the second list; the elements of a1 and c3
    // must stay where they were.
    if (before == "b2") {
      ++movedTo[gone];
    } else {
      EXPECT_EQ(gone, before) << id;
    }
    // A join may take elements from anyone but hand them only to the newcomer. A move between a1,
    // b2 and c3 would be churn that the join does not call for.
    if (joined != before) {
      EXPECT_EQ(joined, "d4") << id;
    }
  }
  // A dead member's elements are shared by the others, not dumped on one.
  EXPECT_GT(movedTo["a1"], 300);
  // With an even spread b2 held about 1000 of the 3000 elements, so each survivor should gain
  // about 500; the bound of 300 leaves room for chance.
  EXPECT_GT(movedTo["c3"], 300);
}

TEST(PollGroup, SequentialIdsSpreadEvenlyAndTheOrderOfMembersDoesNotMatter) {
  const std::vector<std::string> members = {"m-0", "m-1", "m-2"};
  const std::vector<std::string> reversed = {"m-2", "m-1", "m-0"};
  std::map<std::string, int> count;
  for (const std::string& id : Elements(3000)) {
    const std::string owner = RendezvousOwner(id, members);
    // The owner must depend on the set of members and not on their positions, or two pollers that
    // list the same group in different order would disagree about an element.
    EXPECT_EQ(RendezvousOwner(id, reversed), owner) << id;
    ++count[owner];
  }
  for (const std::string& member : members) {
    // An even share is 3000 / 3 = 1000, and the bounds allow 15 percent either way.
    EXPECT_GT(count[member], 850) << member;
    EXPECT_LT(count[member], 1150) << member;
  }
  // With no members there is no owner, which is told by an empty string.
  EXPECT_EQ(RendezvousOwner("NE-1", {}), "");
}

TEST(PollGroup, AssignedFollowsTheShareOnlyInAGroup) {
  PollOptions options;
  options.partition = {0, 2};
  // NE-7 hashes to an even number, so it lies in partition 0 of 2 and this is true.
  const bool inPartition = InPartition("NE-7", options.partition);
  EXPECT_EQ(Assigned("NE-7", options), inPartition);
  options.share.self = "m-0";
  options.share.members = {"m-0", "m-1"};
  // The partition is still 0/2 here, but once self is set the share decides.
  EXPECT_EQ(Assigned("NE-7", options), RendezvousOwner("NE-7", options.share.members) == "m-0");
  // A member that cannot count itself live polls nothing.
  options.share.members.clear();
  // Falling back to the partition would give true for NE-7, so this also shows that an empty
  // member list does not turn a group member back into a partition poller.
  EXPECT_FALSE(Assigned("NE-7", options));
}

// Blank text gives the default of 10 seconds; nullopt marks a text that is refused, with 8 and
// 3600 as the inclusive ends of the range.
TEST(PollGroup, GroupTextsThatAreUnderstood) {
  const struct {
    const char* text;
    std::optional<int> seconds;
  } failover[] = {{"", 10},
                  {" ", 10},
                  {"8", 8},
                  {" 30 ", 30},
                  {"3600", 3600},
                  {"7", std::nullopt},
                  {"0", std::nullopt},
                  {"3601", std::nullopt},
                  {"10s", std::nullopt},
                  {"-10", std::nullopt}};
  for (const auto& c : failover) EXPECT_EQ(ParseGroupFailover(c.text), c.seconds) << c.text;

  // An empty name is understood and means no group, so it comes back as an optional that holds an
  // empty string and not as nullopt.
  EXPECT_EQ(ParseGroupName(""), std::string());
  EXPECT_EQ(ParseGroupName("  east 1 "), std::string("east 1"));
  EXPECT_EQ(ParseGroupName(std::string(64, 'g')), std::string(64, 'g'));
  EXPECT_EQ(ParseGroupName(std::string(65, 'g')), std::nullopt);
  EXPECT_EQ(ParseGroupName("a\nb"), std::nullopt);
}

TEST(PollGroup, MemberIdIsKeptAndDistinctPerInstallation) {
  // The random part of the name keeps test runs at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tresk-member-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const std::string one = (dir / "one.id").string(), two = (dir / "two.id").string();
  bool kept = false;
  const std::string first = LoadMemberId(one, &kept);
  EXPECT_TRUE(kept);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(LoadMemberId(one, &kept), first);
  EXPECT_NE(LoadMemberId(two, &kept), first);
  // A file someone garbled gets a fresh id rather than a forged one.
  std::ofstream(one) << "x'; DROP TABLE TB_LOG; --\n";
  // The temporary stream closes at the end of its own statement, so the garbled text is in the
  // file before this load reads it.
  const std::string fresh = LoadMemberId(one, &kept);
  EXPECT_NE(fresh, first);
  EXPECT_EQ(fresh.find('\''), std::string::npos);
  // An id is handed out even when its file cannot be written; kept turning false is the caller's
  // sign that the next load may give another one.
  EXPECT_EQ(LoadMemberId((dir / "missing-folder" / "x.id").string(), &kept).size(), 32u);
  EXPECT_FALSE(kept);
  std::filesystem::remove_all(dir);
}

TEST(PollGroup, PartitionConflictsOfLivePollers) {
  const auto poller = [](const char* host, uint32_t k, uint32_t n, const char* group = "") {
    LivePoller p;
    p.id = host;
    p.host = host;
    p.group = group;
    p.partition = PollPartition{k, n};
    return p;
  };
  // This poller leaves its partition at the default, and standing beside a full set of thirds it
  // raises no conflict.
  LivePoller whole;
  whole.id = whole.host = "h-whole";
  const struct {
    std::vector<LivePoller> live;
    const char* expected;
  } cases[] = {
      {{poller("h0", 0, 3), poller("h1", 1, 3), poller("h2", 2, 3), whole}, ""},
      {{poller("h0", 0, 2), poller("h1", 1, 3), poller("h2", 2, 3)},
       "live pollers set different partition counts (0/2 on h0, 1/3 on h1, 2/3 on h2)"},
      {{poller("h0", 1, 3), poller("h1", 1, 3), poller("h2", 2, 3)},
       "partition 1/3 is taken twice (h0, h1)"},
      // Group members say nothing about partitions.
      {{poller("h0", 0, 2), poller("h1", 0, 3, "east")}, ""},
  };
  // An empty text means no conflict. In the third case nobody holds 0/3, yet the text names just
  // the partition taken twice.
  for (const auto& c : cases) EXPECT_EQ(PartitionConflicts(c.live), c.expected);
}

}  // namespace
