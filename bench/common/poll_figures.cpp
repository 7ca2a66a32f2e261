// The poll benchmarks' shared figures.
#include "bench/common/poll_figures.h"

#include <chrono>
#include <fstream>

#include "monitor/get_engine.h"
#include "monitor/port_oid.h"

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

double GetsAloneSeconds(const std::vector<std::string>& addresses, size_t elements, int ports,
                        int concurrency, int timeoutMs, size_t* unanswered) {
  const auto start = std::chrono::steady_clock::now();
  const auto gets = MakeGetEngine(concurrency, timeoutMs);
  const size_t total = elements * static_cast<size_t>(ports);
  size_t sent = 0, taken = 0;
  while (taken < total) {
    while (sent < total && gets->HasRoom()) {
      (void)gets->Submit(std::string(kIfOperStatusPrefix) + std::to_string(1 + sent % ports),
                         "public", addresses[sent / ports]);
      ++sent;
    }
    gets->WaitFor(taken, sent < total, std::chrono::milliseconds(1000));
    while (taken < sent && gets->Ready(taken))
      if (gets->Take(taken++) == kNoAnswerState && unanswered != nullptr) ++*unanswered;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
