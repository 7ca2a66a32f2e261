// Start-up of the benchmarks' element host: the host writes a ready file that
// maps each element name to the address it bound, once every socket is open.
#include "bench/common/element_host.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

// Launches an element host as a child process, waits for the ready file it writes and turns that
// file into a list of addresses. Both functions take this path but read different formats: the
// first looks each name up in a JSON map, the second takes one address per line. The caller owns
// the child process, and a false return after a successful start leaves it to the caller to stop.
bool StartElementHost(platform::ChildProcess& host, const std::string& folder,
                      const std::string& statePath, const std::string& range,
                      const std::vector<std::string>& names, int waitMs,
                      std::vector<std::string>& addresses, std::string& why) {
  const std::string ready = (fs::path(folder) / "elements.ready").string();
  const std::string output = (fs::path(folder) / "agent.out").string();
  if (!host.Start("/usr/bin/python3",
                  {TRESK_AGENT_SCRIPT, "--state", statePath, "--ready", ready, "--range", range,
                   "--max-seconds", "3600"},
                  {}, output, output, why)) {
    why = "the element host does not start: " + why;
    return false;
  }
  // Checks for the file in 50 ms steps. The counter adds up the sleeps and not the clock, so a
  // waitMs of 120 allows three of them, at 0, 50 and 100.
  for (int waited = 0; waited < waitMs && !fs::exists(ready); waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!fs::exists(ready)) {
    why = "the elements did not bind";
    return false;
  }
  std::ifstream in(ready);
  std::stringstream text;
  text << in.rdbuf();
  // {"ne0": "127.0.1.1", ...}
  const std::string map = text.str();
  addresses.clear();
  for (const std::string& name : names) {
    // For ne0 the key is "ne0": " with its quotes, so the address runs from the key's end to the
    // next quote. The leading quote keeps ne0 from matching the tail of a longer name, and the
    // single space after the colon has to match what the host writes.
    const std::string key = "\"" + name + "\": \"";
    const size_t at = map.find(key);
    if (at == std::string::npos) {
      why = "element address missing";
      return false;
    }
    const size_t from = at + key.size();
    addresses.push_back(map.substr(from, map.find('"', from) - from));
  }
  return true;
}

bool StartFastElementHost(platform::ChildProcess& host, const std::string& folder,
                          const std::string& statePath, const std::string& range, int count,
                          int silentEvery, int waitMs, std::vector<std::string>& addresses,
                          std::string& why, int dropPerMille) {
  const std::string ready = (fs::path(folder) / "fast_elements.ready").string();
  const std::string output = (fs::path(folder) / "fast_elements.out").string();
  if (!host.Start(TRESK_FAST_ELEMENTS,
                  {"--range", range, "--count", std::to_string(count), "--silent-every",
                   std::to_string(silentEvery), "--drop-per-mille", std::to_string(dropPerMille),
                   "--state", statePath, "--ready", ready},
                  {}, output, output, why)) {
    why = "the fast element host does not start: " + why;
    return false;
  }
  for (int waited = 0; waited < waitMs && !fs::exists(ready); waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(ready);
  addresses.clear();
  for (std::string line; std::getline(in, line);) addresses.push_back(line);
  // This also covers the timeout: a ready file that never appeared gives a stream with no lines,
  // hence zero addresses. The fast host renames its finished list into place, so a file that
  // exists is complete.
  if (addresses.size() != static_cast<size_t>(count)) {
    why = "the fast element host did not bind its elements (see " + output + ")";
    return false;
  }
  return true;
}
