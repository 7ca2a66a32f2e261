// The pollers table on the private MariaDB: members of a group see each other
// while their heartbeats are fresh, a stale one drops out, partition settings
// that disagree are found, a member that hears none of its elements while
// the others reach theirs stands aside (but not when nobody hears any), and
// without the table nothing is written.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "monitor/poller_membership.h"
#include "tests/common/scratch_database.h"

namespace {

class PollerTable : public ::testing::Test {
 protected:
  void SetUp() override {
    TRESK_REQUIRE_DB();
    db_ = std::make_unique<tresk_test::ScratchDatabase>("pollers");
  }

  PollerDbSettings Settings() const {
    return {db_->Login().host, db_->Name(), db_->Login().user, db_->Login().password, 0};
  }
  static PollerIdentity Member(const std::string& id, const std::string& group,
                               PollPartition partition = {}) {
    PollerIdentity identity;
    identity.id = id;  // given, so no id file is made
    identity.host = "host-" + id;
    identity.version = "1.0.0.1";
    identity.group = group;
    identity.partition = partition;
    identity.failoverSeconds = 8;
    return identity;
  }

  std::unique_ptr<tresk_test::ScratchDatabase> db_;
};

TEST_F(PollerTable, GroupMembersSeeEachOtherUntilAHeartbeatIsStale) {
  PollerMembership a(Member("m-a", "east")), b(Member("m-b", "east")), other(Member("m-x", "west"));
  a.Beat(Settings());
  b.Beat(Settings());
  other.Beat(Settings());
  const auto share = a.PollStarting(Settings());
  ASSERT_TRUE(share);
  EXPECT_EQ(share->self, "m-a");
  EXPECT_EQ(share->members, (std::vector<std::string>{"m-a", "m-b"}));

  db_->Exec(
      "UPDATE TB_SNMP_POLLER SET DT_HEARTBEAT = NOW(3) - INTERVAL 9 SECOND WHERE ID_MEMBER = "
      "'m-b'");
  EXPECT_EQ(a.PollStarting(Settings())->members, std::vector<std::string>{"m-a"});
  // The stale member itself beats again before it reads, and is back.
  EXPECT_EQ(b.PollStarting(Settings())->members, (std::vector<std::string>{"m-a", "m-b"}));

  PollTally tally;
  tally.elements = 3;
  tally.ports = 24;
  tally.failedPorts = 1;
  a.PollEnded(Settings(), tally,
              "cycle 1: 3 elements, 24 ports, 1 failed (동쪽 노드 127.0.0.9 no reply)");
  EXPECT_EQ(
      db_->Scalar("SELECT CONCAT_WS('|', NM_GROUP, NM_HOST, NO_ELEMENTS, NO_PORTS, NO_FAILED, "
                  "DS_HEALTH, DT_POLL_START <= DT_POLL_END, DT_PROCESS_START IS NOT NULL) "
                  "FROM TB_SNMP_POLLER WHERE ID_MEMBER = 'm-a'"),
      "east|host-m-a|3|24|1|cycle 1: 3 elements, 24 ports, 1 failed (동쪽 노드 127.0.0.9 no "
      "reply)|1|1");
}

TEST_F(PollerTable, PartitionPollersRecordTheirPartAndConflictsAreFound) {
  PollerMembership p0(Member("p-0", "", {0, 2})), p1(Member("p-1", "", {1, 3})),
      p2(Member("p-2", "", {1, 3}));
  p0.Beat(Settings());
  p1.Beat(Settings());
  p2.Beat(Settings());
  EXPECT_FALSE(p0.PollStarting(Settings()));
  EXPECT_EQ(p0.Conflicts(),
            "live pollers set different partition counts (0/2 on host-p-0, 1/3 on host-p-1, 1/3 on "
            "host-p-2); partition 1/3 is taken twice (host-p-1, host-p-2)");
  EXPECT_EQ(
      db_->Scalar(
          "SELECT CONCAT(NO_PART, '/', NO_PARTS) FROM TB_SNMP_POLLER WHERE ID_MEMBER = 'p-1'"),
      "1/3");
  PollerMembership whole(Member("w", ""));
  whole.Beat(Settings());
  EXPECT_EQ(
      db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_POLLER WHERE ID_MEMBER = 'w' AND NO_PARTS IS NULL"),
      "1");
}

TEST_F(PollerTable, WithoutTheTableAGroupMemberPollsAsIfAlone) {
  db_->Exec("DROP TABLE TB_SNMP_POLLER");
  PollerMembership member(Member("m-a", "east"));
  member.Beat(Settings());
  EXPECT_TRUE(member.TableMissing());
  EXPECT_FALSE(member.PollStarting(Settings()));
}

TEST_F(PollerTable, WithoutThePortRowKeyAGroupMemberPollsAsIfAloneButStillBeats) {
  db_->Exec("ALTER TABLE TB_SNMP_PORT_INFO DROP KEY UX_SNMP_PORT_OBJ_PORT");
  PollerMembership member(Member("m-a", "east")), plain(Member("p", ""));
  member.Beat(Settings());
  plain.Beat(Settings());
  EXPECT_TRUE(member.PortKeyMissing());
  EXPECT_FALSE(plain.PortKeyMissing());
  EXPECT_FALSE(member.PollStarting(Settings()));
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_POLLER"), "2");
}

TEST_F(PollerTable, AMemberCutOffFromItsElementsStandsAsideUnlessEveryoneIs) {
  PollerMembership a(Member("m-a", "east")), b(Member("m-b", "east"));
  const std::vector<std::string> both{"m-a", "m-b"};
  b.Beat(Settings());
  ASSERT_EQ(a.PollStarting(Settings(), 1)->members, both);
  ASSERT_EQ(b.PollStarting(Settings(), 1)->members, both);
  PollTally silent, heard;
  silent.elements = heard.elements = 5;
  silent.ports = heard.ports = 10;
  silent.failedPorts = 10;
  heard.failedPorts = 1;

  // Everyone's elements silent: a real outage, recorded by their owners.
  b.PollEnded(Settings(), silent, "b");
  a.PollEnded(Settings(), silent, "a");
  EXPECT_EQ(a.Aside(), "");
  EXPECT_EQ(b.Aside(), "");

  // Only its own: it stands aside, says so once, and (up longer than the
  // failover, so its start no longer counts as a poll) the others stop
  // counting it at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(8500));
  // A long cycle: the polls of the first round still count.
  b.Beat(Settings());
  ASSERT_EQ(a.PollStarting(Settings(), 100)->members, both);
  ASSERT_EQ(b.PollStarting(Settings(), 100)->members, both);
  b.PollEnded(Settings(), heard, "b");
  a.PollEnded(Settings(), silent, "a");
  EXPECT_NE(a.Aside().find("cut off from the elements"), std::string::npos) << a.Aside();
  EXPECT_NE(a.TakeAsideReport(), "");
  EXPECT_EQ(a.TakeAsideReport(), "");
  EXPECT_EQ(b.PollStarting(Settings(), 0)->members, std::vector<std::string>{"m-b"});
  EXPECT_TRUE(a.PollStarting(Settings(), 0)->members.empty()) << "it polls nothing meanwhile";
}

}  // namespace
