// Whole polls on the event-driven GET engine against the fast element host:
// 2,000 elements with 5 % silent at N = 2,048, 12,500 elements all answering,
// and the threads and memory at N = 10,000, each figure beside its floor;
// per port, the all-answering poll beside what the original one-at-a-time
// design spends on such a port, and what a change adds beside what the
// original spends on a changing port, both measured here on the same host.
//
//   engine_scale_bench [--smoke]
//
// --smoke: every row on 40 and 100 elements with a 250 ms timeout, to see
// that each figure comes out and stands on answers (the test run does this);
// its figures mean nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_database.h"
#include "bench/common/element_host.h"
#include "bench/common/poll_figures.h"
#include "bench/common/stored_states.h"
#include "db/myDM.h"
#include "monitor/device_list.h"
#include "platform/fs.h"
#include "platform/open_files.h"
#include "platform/process.h"
#include "tests/common/scratch_database.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPorts = 8;
constexpr int kSilentEvery = 20;
// The two inventories and the reply timeout; --smoke shrinks them.
int silentElements = 2000;  // every 20th of them silent
int quietElements = 12500;  // all answering
int timeoutMs = 1000;
constexpr char kSilentRange[] = "127.1.0.1-127.1.40.254";
constexpr char kQuietRange[] = "127.2.0.1-127.2.80.254";
// The per-port floors walk every 50th all-answering element: 250 elements,
// 2,000 ports spread over the inventory.
constexpr int kFloorEvery = 50;
// The all-answering poll per port before the event-driven walk, and the
// figure this one aims at.
constexpr double kQuietPortBeforeUs = 158;
constexpr double kQuietPortTargetUs = 40;

int Threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& t : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

struct Host {
  platform::ChildProcess process;
  std::string state;
  std::vector<std::string> addresses;
  void Set(int value) {
    std::ofstream(state + ".tmp") << value << "\n";
    fs::rename(state + ".tmp", state);
    // The host looks at the file every 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
};

class World {
 public:
  bool Start() {
    std::string why;
    if (!base_.Start("engine", why)) return Fail(why);
    for (Host* h : {&silent, &quiet})
      h->state = (base_.Folder() / (h == &silent ? "s" : "q")).string();
    silent.Set(1);
    quiet.Set(1);
    fs::create_directories(base_.Folder() / "q.d");
    if (!StartFastElementHost(silent.process, base_.Folder().string(), silent.state, kSilentRange,
                              silentElements, kSilentEvery, 30000, silent.addresses, why) ||
        !StartFastElementHost(quiet.process, (base_.Folder() / "q.d").string(), quiet.state,
                              kQuietRange, quietElements, 0, 60000, quiet.addresses, why))
      return Fail(why);
    base_.Db().Exec("INSERT INTO tb_alarm_configuration_info VALUES (1, " +
                    std::to_string(timeoutMs) + ")");
    AddElements("S", silent.addresses);
    AddElements("Q", quiet.addresses);
    return true;
  }
  ~World() {
    silent.process.Stop();
    quiet.process.Stop();
  }
  // Only the elements whose id starts with prefix are loaded.
  void List(const char* prefix) {
    base_.Db().Exec(std::string("UPDATE TB_MGOBJ_INFO SET FG_VISIBLE = IF(ID_MGOBJ LIKE '") +
                    prefix + "%', 'Y', 'N')");
  }
  long Events() { return std::stol(base_.Db().Scalar("SELECT COUNT(*) FROM TB_LOG")); }
  tresk_test::ScratchDatabase& Db() { return base_.Db(); }
  // Every kFloorEvery-th all-answering element, as AddElements names it.
  std::vector<FloorElement> QuietSample() const {
    std::vector<FloorElement> sample;
    for (size_t i = 0; i < quiet.addresses.size(); i += kFloorEvery) {
      char id[24];
      std::snprintf(id, sizeof id, "Q%05zu", i);
      sample.push_back({id, quiet.addresses[i]});
    }
    return sample;
  }

  Host silent, quiet;

 private:
  void AddElements(const std::string& prefix, const std::vector<std::string>& addresses) {
    for (size_t from = 0; from < addresses.size(); from += 500) {
      std::string objects, machines, snmp;
      for (size_t i = from; i < from + 500 && i < addresses.size(); ++i) {
        char id[24];
        std::snprintf(id, sizeof id, "'%s%05zu'", prefix.c_str(), i);
        const char* sep = i > from ? ", " : "";
        (objects += sep) += std::string("(") + id + ", 'bench', 'ROOT', 'Y', '0008')";
        (machines += sep) += std::string("(") + id + ", '" + addresses[i] + "', '2016')";
        (snmp += sep) += std::string("(") + id + ", 'public', '1,2,3,4,5,6,7,8', 0, 'Y')";
      }
      base_.Db().Exec("INSERT INTO TB_MGOBJ_INFO VALUES " + objects);
      base_.Db().Exec("INSERT INTO TB_MGMACHINE_INFO VALUES " + machines);
      base_.Db().Exec("INSERT INTO TB_SNMPMACHINE_INFO VALUES " + snmp);
    }
  }
  bool Fail(const std::string& why) {
    std::fprintf(stderr, "engine_scale_bench: %s\n", why.c_str());
    return false;
  }
  BenchDatabase base_;
};

struct Poll {
  double seconds = 0;
  long peakKb = 0;
  int peakThreads = 0;
  long events = 0;
};

Poll TimedPoll(World& world, int concurrency) {
  PollOptions options;
  options.concurrency = concurrency;
  const long events = world.Events();
  std::ofstream("/proc/self/clear_refs") << "5";
  Poll poll;
  const auto start = std::chrono::steady_clock::now();
  // The stop check runs before every port: the threads are counted at most
  // every 100 ms, so that counting them costs the poll nothing worth naming.
  auto counted = start - std::chrono::seconds(1);
  getSnmplist(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - counted >= std::chrono::milliseconds(100)) {
          counted = now;
          poll.peakThreads = std::max(poll.peakThreads, Threads());
        }
        return false;
      },
      options);
  poll.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  poll.peakKb = StatusKb("VmHWM:");
  poll.events = world.Events() - events;
  return poll;
}

// The median of three polls, and all three in `polls`: neighbours on this
// machine make one poll differ from the next by up to a fifth.
Poll MedianPoll(World& world, int concurrency, std::string& polls) {
  std::vector<Poll> three;
  for (int i = 0; i < 3; ++i) three.push_back(TimedPoll(world, concurrency));
  polls.clear();
  for (const Poll& p : three) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%.2f s", polls.empty() ? "" : ", ", p.seconds);
    polls += text;
  }
  std::sort(three.begin(), three.end(),
            [](const Poll& a, const Poll& b) { return a.seconds < b.seconds; });
  return three[1];
}

void Row(const char* what, size_t elements, int n, const Poll& p, double floorSeconds,
         const char* floorWhat, double target) {
  const double ports = static_cast<double>(elements) * kPorts;
  std::printf("%-40s %6zu %5d %7.2f s %7.1f us/port | floor %-22s %6.2f s | target <= %.0f s%s\n",
              what, elements, n, p.seconds, 1e6 * p.seconds / ports, floorWhat, floorSeconds,
              target, p.seconds <= target ? "" : "  MISSED");
  std::fflush(stdout);
}

// Whether a floor failed: the run ends with an error once all is printed.
bool floorFailed = false;

// A floor in us per port; -1 (and a line on stderr) when it measured nothing,
// its statements failed or none of its GETs got an answer.
template <class Floor>
double FloorUs(const char* what, Floor floor) {
  try {
    const double us = floor();
    if (us >= 0) return us;
    std::fprintf(stderr, "engine_scale_bench: the %s floor measured nothing\n", what);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_scale_bench: the %s floor failed: %s\n", what, e.what());
  }
  floorFailed = true;
  return -1;
}

void PortRow(const char* what, double us, const char* floorWhat, double floorUs,
             const std::string& before, double target, const std::string& targetWhat) {
  std::printf("%-40s %7.1f us/port | floor %-33s %7.1f us |%s target %s%s\n", what, us, floorWhat,
              floorUs, before.c_str(), targetWhat.c_str(), us <= target ? "" : "  MISSED");
  std::fflush(stdout);
}

// False, with the reason on stderr, when the listed elements' ports do not
// hold their answers: the figures would measure timeouts.
bool Answered(World& world, const std::string& reported, long silentPorts) {
  const std::string why =
      AnswersNotTaken("engine_scale_bench", CountStoredStates(world.Db(), reported), silentPorts);
  if (!why.empty()) std::fprintf(stderr, "engine_scale_bench: %s\n", why.c_str());
  return why.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--smoke") {
    silentElements = 40;  // two silent
    quietElements = 100;  // two in the floors' sample
    timeoutMs = 250;
  }
  const long silentPorts = silentElements / kSilentEvery * kPorts;
  std::string why;
  if (!tresk_test::TestDbAvailable(why)) {
    std::printf("engine_scale_bench: skipped, %s\n", why.c_str());
    return 0;
  }
  platform::RaiseOpenFileLimit();
  World world;
  if (!world.Start()) return 1;
  std::printf(
      "Whole polls on the event-driven GET engine, %d ms timeout, %d ports per element,\n"
      "loopback, the fast element host, the private MariaDB\n\n",
      timeoutMs, kPorts);

  world.List("S");
  TimedPoll(world, 2048);  // first sightings
  const Poll silent = TimedPoll(world, 2048);
  if (!Answered(world, "1", silentPorts)) return 1;
  Row("2,000 elements, 5% silent, no change", silentElements, 2048, silent,
      std::max(timeoutMs / 1000.0,
               GetsAloneSeconds(world.silent.addresses, silentElements, kPorts, 2048, timeoutMs)),
      "(one timeout, GETs)", 2);

  world.List("Q");
  TimedPoll(world, 2048);  // first sightings
  std::string quietPolls;
  const Poll quiet = MedianPoll(world, 2048, quietPolls);
  if (!Answered(world, "1", 0)) return 1;
  const double quietGets =
      GetsAloneSeconds(world.quiet.addresses, quietElements, kPorts, 2048, timeoutMs);
  Row("12,500 elements, all answering, no change", quietElements, 2048, quiet, quietGets,
      "(the GETs alone)", 8);
  std::printf("  the median of three polls: %s\n", quietPolls.c_str());
  const std::vector<FloorElement> floorSample = world.QuietSample();
  const double unchangedFloorUs =
      FloorUs("unchanged", [&] { return UnchangedPortFloorUs(floorSample, timeoutMs); });
  char before[32], target[64];
  std::snprintf(before, sizeof before, " before: %.0f us |", kQuietPortBeforeUs);
  std::snprintf(target, sizeof target, "<= %.0f us", kQuietPortTargetUs);
  PortRow("per port: 12,500 all answering, no change",
          1e6 * quiet.seconds / (static_cast<double>(quietElements) * kPorts),
          "(the original, one step at a time)", unchangedFloorUs, before, kQuietPortTargetUs,
          target);

  const Poll wide = TimedPoll(world, 10000);
  Row("12,500 elements, all answering, N=10,000", quietElements, 10000, wide,
      GetsAloneSeconds(world.quiet.addresses, quietElements, kPorts, 10000, timeoutMs),
      "(the GETs alone)", 8);
  std::printf(
      "  N=10,000: peak threads %d (target <= 4), peak resident memory %.1f MB "
      "(target <= 64)\n",
      wide.peakThreads, wide.peakKb / 1024.0);

  // Changes are committed one port at a time: the 2,000 elements will do.
  world.silent.Set(2);
  world.List("S");
  const Poll changed = TimedPoll(world, 2048);
  if (!Answered(world, "2", silentPorts)) return 1;
  const int changedPorts = (silentElements - silentElements / kSilentEvery) * kPorts;
  const double changeAddsUs = 1e6 * (changed.seconds - silent.seconds) / changedPorts;
  std::printf(
      "2,000 elements, every answering port changes: %.2f s, %ld events; each change "
      "adds %.0f us to the unchanged poll\n",
      changed.seconds, changed.events, changeAddsUs);
  // The floor deletes the event rows it adds: TB_LOG keeps the polls' events alone.
  const double changedFloorUs =
      FloorUs("changed", [&] { return ChangedPortFloorUs(floorSample, timeoutMs); });
  // A floor that failed (-1) leaves the target missed.
  std::snprintf(target, sizeof target, "<= half the floor (%.1f us)", changedFloorUs / 2);
  // A changing port costs what an unchanged one does and what its change adds.
  const double quietPortUs = 1e6 * quiet.seconds / (static_cast<double>(quietElements) * kPorts);
  PortRow("per changing port (unchanged + change)", quietPortUs + changeAddsUs,
          "(the original, a changing port)", changedFloorUs, "", changedFloorUs / 2, target);
  std::printf(
      "  floors: the original design step by step on the second connection, best of 3 turns on "
      "%zu ports of every %dth all-answering element:\n"
      "  per element the port-list select, per port one GET on a fresh socket, the state select "
      "and count;\n"
      "  a change adds the event insert and the state update, each autocommitted\n",
      floorSample.size() * kPorts, kFloorEvery);
  return floorFailed ? 1 : 0;
}
