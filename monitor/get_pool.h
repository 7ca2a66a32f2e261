// SNMP GETs of the port poll run on threads of their own, a bounded number at
// a time; the service thread submits them in poll order and takes the results.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Each GET is one SNMPGet, exactly as the one-at-a-time poll sends it (its own
// socket, the given community and timeout); its result is the value text or
// "Error". Submit, Ready, WaitFor and Take belong to one thread, the service
// thread; the pool's own threads only run the GETs.
class GetPool {
 public:
  GetPool(int limit, int32_t timeoutMs);
  // GETs not yet started are dropped; those under way end within their
  // timeout, and their results are dropped too.
  ~GetPool();
  GetPool(const GetPool&) = delete;
  GetPool& operator=(const GetPool&) = delete;

  // Fewer than `limit` GETs submitted and not finished.
  bool HasRoom();
  // A ticket for the GET's result; tickets count up from 0.
  size_t Submit(std::string oid, std::string community, std::string host);
  bool Ready(size_t ticket);
  // Waits until the ticket's result is in or, when wantRoom, until room
  // comes free for another Submit.
  void WaitFor(size_t ticket, bool wantRoom);
  // The result; the ticket must be Ready.
  std::string Take(size_t ticket);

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
