// The poll's GET engine without a database, on its real loop against
// scripted elements on loopback: results in ticket order at either thread
// model, and a shortage of descriptors that is never an element's failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/get_engine.h"
#include "monitor/port_oid.h"
#include "platform/open_files.h"
#include "platform/process.h"
#include "tests/common/temp_folder.h"

namespace {

// The engine sends to port 161 of each element's own address.
constexpr char kRange[] = "127.0.0.200-127.0.0.254";

// Two elements of the element host: one answers ifOperStatus 1 for every
// interface index asked, one never answers.
class Elements {
 public:
  Elements() {
    const std::string state = folder_.File("state.json");
    std::ofstream(state)
        << R"({"elements": {)"
        << R"("up": {"community": "public", "ports": {)" << PortsUpTo(64)
        << R"(}}, "silent": {"community": "public", "ports": {}, "silent": true}}})";
    const std::string ready = folder_.File("ready.json");
    const std::string output = folder_.File("elements.out");
    std::string why;
    if (!host_.Start("/usr/bin/python3",
                     {TRESK_AGENT_SCRIPT, "--state", state, "--ready", ready, "--range", kRange,
                      "--max-seconds", "600"},
                     {}, output, output, why))
      throw std::runtime_error("the element host does not start: " + why);
    for (int waited = 0; waited < 20000 && !std::ifstream(ready); waited += 50)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::stringstream map;
    map << std::ifstream(ready).rdbuf();
    up = AddressOf(map.str(), "up");
    silent = AddressOf(map.str(), "silent");
  }
  ~Elements() { host_.Stop(); }

  std::string up, silent;

 private:
  static std::string PortsUpTo(int count) {
    std::string ports;
    for (int i = 1; i <= count; ++i) ports += (i > 1 ? ", \"" : "\"") + std::to_string(i) + "\": 1";
    return ports;
  }
  static std::string AddressOf(const std::string& map, const std::string& name) {
    const std::string key = "\"" + name + "\": \"";
    const size_t at = map.find(key);
    if (at == std::string::npos) throw std::runtime_error("the elements did not bind");
    const size_t from = at + key.size();
    return map.substr(from, map.find('"', from) - from);
  }

  tresk_test::TempFolder folder_;
  platform::ChildProcess host_;
};

// Drives the engine as the poll's look-ahead does: submits while it has
// room, takes the results in ticket order.
std::vector<std::optional<std::string>> RunGets(GetEngine& engine,
                                                const std::vector<std::string>& hosts) {
  std::vector<std::optional<std::string>> results;
  size_t submitted = 0;
  while (results.size() < hosts.size()) {
    for (; submitted < hosts.size() && engine.HasRoom(); ++submitted)
      (void)engine.Submit(IfOperStatusOid(static_cast<int32_t>(submitted % 64 + 1)), "public",
                          hosts[submitted]);
    const size_t next = results.size();
    if (next == submitted || !engine.Ready(next)) {
      engine.WaitFor(next, submitted < hosts.size(), std::chrono::seconds(1));
      continue;
    }
    results.push_back(engine.Take(next));
  }
  return results;
}

TEST(GetEngine, ResultsComeInTicketOrderAtEitherThreadModel) {
  Elements elements;
  // Answering and silent elements interleaved, so that answers overtake
  // the silent ones' timeouts.
  std::vector<std::string> hosts;
  std::vector<std::optional<std::string>> expected;
  for (int i = 0; i < 48; ++i) {
    const bool silent = i % 3 == 1;
    hosts.push_back(silent ? elements.silent : elements.up);
    expected.emplace_back(silent ? kNoAnswerState : "1");
  }
  for (const int limit : {1, 8, 64}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const auto engine = MakeGetEngine(limit, 300, 0);
    EXPECT_EQ(RunGets(*engine, hosts), expected);
  }
}

// Holds every descriptor the process may still open but `left`, as some
// other part of the service might, for as long as it lives.
class DescriptorHog {
 public:
  explicit DescriptorHog(int left) {
    for (int free = platform::FreeOpenFiles(); free > left; --free) {
      std::FILE* file = std::fopen("/dev/null", "r");
      if (file == nullptr) break;
      files_.push_back(file);
    }
  }
  ~DescriptorHog() {
    for (std::FILE* file : files_) std::fclose(file);
  }

 private:
  std::vector<std::FILE*> files_;
};

TEST(GetEngine, AShortageOfDescriptorsIsNoElementsFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "sockets count against no descriptor limit here";
#endif
  Elements elements;
  const std::vector<std::string> hosts(96, elements.up);
  const struct Case {
    const char* name;
    int left;  // descriptors free once the engine runs
    bool sent;
  } cases[] = {
      // The GETs wait for those in flight to end, and every one is answered.
      {"a few free", 3, true},
      // None goes out in a whole timeout: every result says unsent, none
      // blames the element.
      {"none free", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto engine = MakeGetEngine(64, 500, 0);
    std::vector<std::optional<std::string>> results;
    {
      const DescriptorHog hog(c.left);
      results = RunGets(*engine, hosts);
    }
    const std::vector<std::optional<std::string>> expected(
        hosts.size(), c.sent ? std::optional<std::string>("1") : std::nullopt);
    EXPECT_EQ(results, expected);
  }
}

}  // namespace
