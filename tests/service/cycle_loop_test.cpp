// The cycle loop in-process on a counted clock: when polls start for each
// cycle length, how queued stop requests end it, its log lines.
#include "service/Tresk_SNMP_ServicesUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "tests/common/service_files.h"
#include "tests/common/temp_folder.h"

namespace {

class CountedService : public TTresk_SNMP_Service {
 public:
  std::optional<int> cycle = 0;
  std::map<int, std::vector<int>> codesDuringWait;  // wait number -> codes that arrive in it
  std::map<int, std::vector<int>> codesDuringPoll;  // poll start second -> codes
  std::vector<int> pollSeconds;
  int seconds = 0;
  bool realWaits = false;
  std::atomic<int> polls{0};
  // What the database says at each read after the first (which gives
  // cycle); none: still unreadable. Empty: the first read was the only one.
  std::vector<std::optional<int>> rereads;
  std::vector<bool> readsConnect;

 protected:
  std::optional<int> ReadCycle(bool connect) override {
    readsConnect.push_back(connect);
    if (readsConnect.size() == 1) return cycle;
    if (readsConnect.size() - 2 >= rereads.size()) throw std::runtime_error("read once too often");
    return rereads[readsConnect.size() - 2];
  }
  void Poll() override {
    pollSeconds.push_back(seconds);
    ++polls;
    for (int code : codesDuringPoll[seconds]) Controller(code);
  }
  void WaitOneSecond() override {
    if (realWaits) return TTresk_SNMP_Service::WaitOneSecond();
    ++seconds;
    for (int code : codesDuringWait[seconds]) Controller(code);
    // A loop that never stops must fail the test, not hang it.
    if (seconds > 10000) throw std::runtime_error("loop did not stop");
  }
};

class CycleLoop : public ::testing::Test {
 protected:
  void SetUp() override { platform::OverrideExeFolder(folder_.Folder()); }
  void TearDown() override { platform::OverrideExeFolder(""); }
  tresk_test::TempFolder folder_;
};

struct LoopCase {
  const char* what;
  int cycle;
  std::map<int, std::vector<int>> duringWait;
  std::map<int, std::vector<int>> duringPoll;
  std::vector<int> pollSeconds;
  int waits;
};

TEST_F(CycleLoop, PollsFollowTheCycleLengthAndAStopEndsTheLoop) {
  using platform::kControlStop;
  const LoopCase cases[] = {
      {"cycle 3", 3, {{10, {kControlStop}}}, {}, {0, 3, 6, 9}, 10},
      {"cycle 1", 1, {{4, {kControlStop}}}, {}, {0, 1, 2, 3}, 4},
      {"cycle 0: only the first poll", 0, {{25, {kControlStop}}}, {}, {0}, 25},
      {"negative cycle: only the first poll", -5, {{25, {kControlStop}}}, {}, {0}, 25},
      {"stop during a poll: no more wait, no more polls", 3, {}, {{3, {kControlStop}}}, {0, 3}, 3},
      {"shutdown ends it like stop", 2, {{3, {platform::kControlShutdown}}}, {}, {0, 2}, 3},
      {"pause and continue keep the counter",
       3,
       {{2, {platform::kControlPause, platform::kControlContinue}}, {7, {kControlStop}}},
       {},
       {0, 3, 6},
       7},
      {"interrogate changes nothing",
       2,
       {{1, {platform::kControlInterrogate}}, {5, {kControlStop}}},
       {},
       {0, 2, 4},
       5},
  };
  for (const LoopCase& c : cases) {
    CountedService service;
    service.cycle = c.cycle;
    service.codesDuringWait = c.duringWait;
    service.codesDuringPoll = c.duringPoll;
    service.ServiceExecute();
    EXPECT_EQ(service.pollSeconds, c.pollSeconds) << c.what;
    EXPECT_EQ(service.seconds, c.waits) << c.what;
    EXPECT_TRUE(service.Terminated()) << c.what;
  }
}

TEST_F(CycleLoop, StartedWithoutTheDatabaseTheCycleIsReadAfterEachPollUntilItAnswers) {
  CountedService service;
  service.cycle = std::nullopt;
  // Unreadable after the polls at 0 and 60, readable after the one at 120.
  service.rereads = {std::nullopt, std::nullopt, 5};
  service.codesDuringWait[136] = {platform::kControlStop};
  service.ServiceExecute();
  EXPECT_EQ(service.pollSeconds, (std::vector<int>{0, 60, 120, 125, 130, 135}));
  // The start may connect; the rereads only use what the poll reconnected.
  EXPECT_EQ(service.readsConnect, (std::vector<bool>{true, false, false, false}));
  const auto lines = tresk_test::LogLines(folder_.Path());
  const auto told = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(
               "The cycle is read from the database: 5 s (60 s while it could not be "
               "read)") != std::string::npos;
  });
  EXPECT_EQ(told, 1);
}

TEST_F(CycleLoop, EachPollIsPrecededByItsLogLine) {
  CountedService service;
  service.cycle = 60;
  service.codesDuringWait[130] = {platform::kControlStop};
  service.ServiceExecute();
  const auto lines = tresk_test::LogLines(folder_.Path());
  ASSERT_EQ(lines.size(), 3u);
  const std::regex shape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} ServiceExecute  60sec)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST_F(CycleLoop, AStopDuringTheWaitsEndsTheServiceThreadWithinAboutASecond) {
  CountedService service;
  service.cycle = 60;
  service.realWaits = true;
  std::thread serviceThread([&] { service.RunServiceThread(); });
  for (int i = 0; i < 500 && service.polls == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well inside the waits
  const auto asked = std::chrono::steady_clock::now();
  service.Controller(platform::kControlStop);
  serviceThread.join();
  const auto took = std::chrono::steady_clock::now() - asked;
  // A bound on behaviour (one tick and a margin for loaded machines), not a measurement.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_EQ(service.polls, 1);
  EXPECT_EQ(service.Status(), platform::ServiceStatus::StopPending);
}

TEST_F(CycleLoop, ALogFileThatCannotBeWrittenDoesNotStopThePolls) {
  std::ofstream(folder_.File("log")) << "a file where the log folder belongs";
  CountedService service;
  service.cycle = 5;
  service.codesDuringWait[12] = {platform::kControlStop};
  service.RunServiceThread();
  EXPECT_EQ(service.pollSeconds, (std::vector<int>{0, 5, 10}));
  EXPECT_EQ(service.FailureText(), "");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_.File("log")));
}

}  // namespace
