// A GET engine on threads: each GET runs on a thread of its own, a bounded
// number at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/get_engine.h"

// Each GET is one SNMPGet. The pool's own threads only run the GETs.
class GetPool final : public GetEngine {
 public:
  GetPool(int limit, int32_t timeoutMs);
  // GETs not yet started are dropped; those under way end within their
  // timeout, and their results are dropped too.
  ~GetPool() override;
  GetPool(const GetPool&) = delete;
  GetPool& operator=(const GetPool&) = delete;

  bool HasRoom() override;
  size_t Submit(std::string oid, std::string community, std::string host) override;
  bool Ready(size_t ticket) override;
  void WaitFor(size_t ticket, bool wantRoom, std::chrono::milliseconds maxWait) override;
  std::string Take(size_t ticket) override;

 private:
  struct Get {
    std::string oid, community, host;
    std::string result;
    bool done = false;
  };
  void Work();
  void AddWorker();

  const int limit_;
  const int32_t timeoutMs_;
  std::mutex mutex_;
  std::condition_variable queued_;    // a GET waits for a thread, or stopping
  std::condition_variable finished_;  // a GET has its result
  std::deque<Get> gets_;              // by ticket; references stay valid
  size_t nextToStart_ = 0;
  int unfinished_ = 0;
  int idleWorkers_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};
