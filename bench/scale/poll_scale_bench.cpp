// Whole polls of up to 2,000 elements x 8 ports, one GET at a time (on
// slices, scaled) beside the pipelined poll: wall time, statements, memory.
//
//   poll_scale_bench [--smoke]
//
// --smoke: every row on 20 elements with a 250 ms timeout, to see that each
// figure comes out and stands on answers (the test run does this); its
// figures mean nothing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_database.h"
#include "bench/common/element_host.h"
#include "bench/common/poll_figures.h"
#include "bench/common/stored_states.h"
#include "db/myDM.h"
#include "monitor/device_list.h"
#include "monitor/poller_membership.h"
#include "monitor/port_oid.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/common/scratch_database.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPortsPerElement = 8;
constexpr int kSilentEvery = 20;  // 5 % of the elements never answer
// The inventory and the reply timeout; --smoke shrinks both.
int totalElements = 2000;
int timeoutMs = 1000;
constexpr char kAddressRange[] = "127.0.3.1-127.0.10.254";

bool Silent(int element) { return element % kSilentEvery == kSilentEvery - 1; }

class World {
 public:
  bool Start() {
    std::string why;
    if (!base_.Start("scale", why)) return Fail(why);

    WriteStates(1, false);
    std::vector<std::string> names;
    for (int i = 0; i < totalElements; ++i) names.push_back(Name(i));
    if (!StartElementHost(agent_, base_.Folder().string(), StatePath(), kAddressRange, names, 30000,
                          addresses_, why))
      return Fail(why);

    base_.Db().Exec("INSERT INTO tb_alarm_configuration_info VALUES (1, " +
                    std::to_string(timeoutMs) + ")");
    for (int from = 0; from < totalElements; from += 500) {
      std::string objects, machines, snmp;
      for (int i = from; i < from + 500 && i < totalElements; ++i) {
        std::string id = "'";
        id += Name(i);
        id += "'";
        const char* sep = i > from ? ", " : "";
        (objects += sep) += "(" + id + ", 'bench', 'ROOT', 'Y', '0008')";
        (machines += sep) += "(" + id + ", '" + addresses_[i] + "', '2016')";
        (snmp += sep) += "(" + id + ", 'public', '1,2,3,4,5,6,7,8', 0, 'Y')";
      }
      base_.Db().Exec("INSERT INTO TB_MGOBJ_INFO VALUES " + objects);
      base_.Db().Exec("INSERT INTO TB_MGMACHINE_INFO VALUES " + machines);
      base_.Db().Exec("INSERT INTO TB_SNMPMACHINE_INFO VALUES " + snmp);
    }
    return true;
  }

  ~World() { agent_.Stop(); }

  static std::string Name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "NE%04d", i);
    return name;
  }

  // Every port of every answering element reports state; withSilent: every
  // 20th element answers nothing.
  void WriteStates(int state, bool withSilent) {
    std::ostringstream json;
    json << "{\"elements\": {";
    for (int i = 0; i < totalElements; ++i) {
      json << (i ? ", " : "") << "\"" << Name(i) << "\": {\"community\": \"public\", \"silent\": "
           << (withSilent && Silent(i) ? "true" : "false") << ", \"ports\": {";
      for (int p = 1; p <= kPortsPerElement; ++p)
        json << (p > 1 ? ", " : "") << "\"" << p << "\": " << state;
      json << "}}";
    }
    json << "}}";
    const std::string tmp = StatePath() + ".tmp";
    std::ofstream(tmp) << json.str();
    fs::rename(tmp, StatePath());
    // The element host reads the file again at its next datagram.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // The first `count` elements stay listed; the others are made invisible.
  void ListElements(int count) {
    base_.Db().Exec(
        "UPDATE TB_MGOBJ_INFO SET FG_VISIBLE = IF(CAST(SUBSTRING(ID_MGOBJ, 3) AS UNSIGNED) "
        "< " +
        std::to_string(count) + ", 'Y', 'N')");
  }
  void ForgetStates() {
    base_.Db().Exec("DELETE FROM TB_SNMP_PORT_INFO");
    base_.Db().Exec("DELETE FROM TB_LOG");
  }
  // Every statement that the server has run, ours included (two per call).
  long Statements() {
    const std::string count = base_.Db().Scalar(
        "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
        "'QUESTIONS'");
    return count.empty() ? 0 : std::stol(count);
  }
  const std::vector<std::string>& Addresses() const { return addresses_; }
  long Events() { return std::stol(base_.Db().Scalar("SELECT COUNT(*) FROM TB_LOG")); }
  BenchDatabase& Base() { return base_; }

 private:
  bool Fail(const std::string& why) {
    std::fprintf(stderr, "poll_scale_bench: %s\n", why.c_str());
    return false;
  }
  std::string StatePath() const { return (base_.Folder() / "elements.json").string(); }

  BenchDatabase base_;
  platform::ChildProcess agent_;
  std::vector<std::string> addresses_;
};

struct Poll {
  double seconds = 0;
  long statements = 0;
  long events = 0;
  long peakKb = 0;  // resident memory at its highest during the poll
};

// Starts the count of the highest resident memory afresh.
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// With a share, the poll runs as that group member would.
Poll TimedPoll(World& world, int concurrency, const GroupShare* share = nullptr) {
  PollOptions options;
  options.concurrency = concurrency;
  if (share != nullptr) options.share = *share;
  const long statements = world.Statements(), events = world.Events();
  ResetPeakRss();
  const auto start = std::chrono::steady_clock::now();
  getSnmplist({}, options);
  Poll poll;
  poll.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  poll.peakKb = StatusKb("VmHWM:");
  poll.statements = world.Statements() - statements;
  poll.events = world.Events() - events;
  return poll;
}

void Row(const char* what, int elements, int concurrency, const Poll& poll, double scaledTo = 0) {
  const int ports = elements * kPortsPerElement;
  std::printf("%-38s %5d %6d %4d %8.2f %8.1f %7.2f %6ld %7.1f", what, elements, ports, concurrency,
              poll.seconds, 1e6 * poll.seconds / ports,
              static_cast<double>(poll.statements) / ports, poll.events, poll.peakKb / 1024.0);
  if (scaledTo > 0)
    std::printf("   x%.0f -> %.0f s", scaledTo / elements, poll.seconds * scaledTo / elements);
  std::printf("\n");
  std::fflush(stdout);
}

// A poller group's member beside an instance without one, on the same
// elements: the member's walk reads each element's rows before its GETs and
// guards its writes, and the member keeps its own row in the pollers table
// (a beat a second, a start and an end per poll).
void GroupRows(World& world, int elements) {
  const GroupShare member{"m0", {"m0"}};  // the one live member owns every element
  world.ListElements(elements);
  world.WriteStates(1, false);
  TimedPoll(world, 256);
  Row("all answering, no change, no group", elements, 256, TimedPoll(world, 256));
  Row("all answering, no change, group member", elements, 256, TimedPoll(world, 256, &member));
  world.WriteStates(2, false);
  Row("all answering, every change, no group", elements, 256, TimedPoll(world, 256));
  world.WriteStates(1, false);
  Row("all answering, every change, group member", elements, 256, TimedPoll(world, 256, &member));

  PollerIdentity identity;
  identity.idFile = (world.Base().Folder() / "poller_member.id").string();
  identity.host = identity.version = identity.group = "bench";
  PollerMembership membership(identity);
  const tresk_test::TestDbLogin& login = world.Base().Db().Login();
  const PollerDbSettings settings{login.host, world.Base().Db().Name(), login.user, login.password};
  membership.Beat(settings);  // connects and finds the table
  // Each count takes away the statement that reads the second count.
  auto counted = [&](const auto& step) {
    const long before = world.Statements();
    step();
    return world.Statements() - before - 1;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const long beat = counted([&] { membership.Beat(settings); });
  const long start = counted([&] { (void)membership.PollStarting(settings); });
  const long end = counted([&] { membership.PollEnded(settings, PollTally{}, "bench"); });
  std::printf(
      "group member's own row: %ld statement(s) per beat (one a second), %ld at a poll's start, "
      "%ld at its end: %ld per cycle of 3 s beside the poll's; take-over times are printed by "
      "the chaos test (tests/e2e/e2e_poll_group_chaos.py)\n",
      beat, start, end, 3 * beat + start + end);
}

// False, with the reason on stderr, when the listed elements' ports do not
// hold their answers: the figures would measure timeouts.
bool Answered(World& world, const std::string& reported, long silentPorts) {
  const std::string why = AnswersNotTaken(
      "poll_scale_bench", CountStoredStates(world.Base().Db(), reported), silentPorts);
  if (!why.empty()) std::fprintf(stderr, "poll_scale_bench: %s\n", why.c_str());
  return why.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--smoke") {
    totalElements = 20;  // one silent
    timeoutMs = 250;
  }
  std::string why;
  if (!tresk_test::TestDbAvailable(why)) {
    std::printf("poll_scale_bench: skipped, %s\n", why.c_str());
    return 0;
  }
  World world;
  if (!world.Start()) return 1;
  // Slices for the one-at-a-time poll, which would take minutes in full;
  // multiples of 20 elements keep the share of silent ones at 5 %.
  const int slice = std::min(40, totalElements);        // 2 silent elements: 16 timeouts
  const int quietSlice = std::min(250, totalElements);  // every element answering
  const int wide = std::min(400, totalElements);
  const int silentPorts = totalElements / kSilentEvery * kPortsPerElement;

  std::printf(
      "Whole polls, %d ms timeout, %d ports per element, every %dth element silent where said;\n"
      "loopback, scripted elements in one process, the private MariaDB\n\n",
      timeoutMs, kPortsPerElement, kSilentEvery);
  std::printf("%-38s %5s %6s %4s %8s %8s %7s %6s %7s\n", "poll", "elems", "ports", "N", "seconds",
              "us/port", "stmt/pt", "events", "peak MB");

  // 5 % silent, no answering port changes. Rows exist from the first poll.
  world.WriteStates(1, true);
  world.ListElements(totalElements);
  TimedPoll(world, 256);
  Row("5% silent, no change, pipelined", totalElements, 256, TimedPoll(world, 256));
  if (!Answered(world, "1", silentPorts)) return 1;
  std::printf("  target <= %.0f s (%.2f s x ceil(%d silent ports / 256) + 3 s)\n",
              timeoutMs / 1000.0 * std::ceil(silentPorts / 256.0) + 3, timeoutMs / 1000.0,
              silentPorts);
  world.WriteStates(2, true);
  Row("5% silent, every answering change, pipe", totalElements, 256, TimedPoll(world, 256));
  if (!Answered(world, "2", silentPorts)) return 1;
  world.WriteStates(1, true);
  TimedPoll(world, 256);
  world.ListElements(slice);
  Row("5% silent, no change, pipelined", slice, 256, TimedPoll(world, 256));
  Row("5% silent, no change, one at a time", slice, 1, TimedPoll(world, 1), totalElements);
  world.ListElements(wide);
  for (int n : {16, 64, 256, 1024})
    Row("5% silent, no change, pipelined", wide, n, TimedPoll(world, n));

  // Every element answering, no change: the per-port cost.
  world.WriteStates(1, false);
  world.ListElements(totalElements);
  world.ForgetStates();
  TimedPoll(world, 256);
  const Poll all = TimedPoll(world, 256);
  Row("all answering, no change, pipelined", totalElements, 256, all);
  if (!Answered(world, "1", 0)) return 1;
  // The machine is shared: the two modes take turns, and each keeps its best.
  world.ListElements(quietSlice);
  Poll pipelined, one;
  for (int turn = 0; turn < 3; ++turn) {
    const Poll p = TimedPoll(world, 256), o = TimedPoll(world, 1);
    if (turn == 0 || p.seconds < pipelined.seconds) pipelined = p;
    if (turn == 0 || o.seconds < one.seconds) one = o;
  }
  Row("all answering, no change, pipelined", quietSlice, 256, pipelined);
  Row("all answering, no change, one at a time", quietSlice, 1, one, totalElements);
  world.WriteStates(2, false);
  Row("all answering, every change, one at a time", quietSlice, 1, TimedPoll(world, 1));
  world.WriteStates(1, false);
  Row("all answering, every change, pipelined", quietSlice, 256, TimedPoll(world, 256));
  for (int n : {1, 256}) {
    const int elements = n == 1 ? quietSlice : totalElements;
    Poll gets;
    size_t unanswered = 0;
    gets.seconds = GetsAloneSeconds(world.Addresses(), static_cast<size_t>(elements),
                                    kPortsPerElement, n, timeoutMs, &unanswered);
    Row("the GETs alone (no database, no log)", elements, n, gets);
    if (unanswered == static_cast<size_t>(elements * kPortsPerElement)) {
      std::fprintf(stderr, "poll_scale_bench: none of the GETs alone got an answer\n");
      return 1;
    }
  }

  GroupRows(world, quietSlice);

  std::printf(
      "\nper-port cost, all answering, no change, best of 3 turns on %d ports: pipelined %.1f us "
      "vs one at a time %.1f us: ratio %.2f (pipelined over %d ports: %.1f us)\n",
      quietSlice * kPortsPerElement, 1e6 * pipelined.seconds / (quietSlice * kPortsPerElement),
      1e6 * one.seconds / (quietSlice * kPortsPerElement), pipelined.seconds / one.seconds,
      totalElements * kPortsPerElement, 1e6 * all.seconds / (totalElements * kPortsPerElement));
  std::printf(
      "stmt/pt: statements the server ran per polled port (event inserts included); peak MB: "
      "highest\nresident memory of this process during the poll; x: the one-at-a-time slice "
      "scaled to %d elements\n",
      totalElements);
  return 0;
}
