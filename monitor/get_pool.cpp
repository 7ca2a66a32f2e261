// The pool of GET threads: started as GETs need them, up to the limit, and
// joined when the poll ends.
#include "monitor/get_pool.h"

#include <memory>
#include <system_error>
#include <utility>

#include "snmp/snmp_get.h"

namespace {

// Submit appends a GET to gets_, where its index is the ticket, and workers take entries in that
// order through nextToStart_. A worker runs SNMPGet with mutex_ released, then stores the result
// under it and wakes WaitFor; Take moves the text out. Entries are never erased, so tickets stay
// valid as indexes. workers_ is used without the lock, so Submit and the destructor must not
// overlap on different threads.
std::string PortStateOfGet(const std::string& oid, const std::string& community,
                           const std::string& host, int32_t timeoutMs) {
  std::string value;
  if (!SNMPGet(oid, community, host, timeoutMs, value)) value = kNoAnswerState;
  return value;
}

}  // namespace

// A limit of 0 or less becomes 1; otherwise HasRoom could never be true.
GetPool::GetPool(int limit, int32_t timeoutMs)
    : limit_(limit < 1 ? 1 : limit), timeoutMs_(timeoutMs) {}

GetPool::~GetPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that no worker can miss the wake between testing stopping_ and going
    // to sleep.
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool GetPool::HasRoom() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unfinished_ < limit_;
}

size_t GetPool::Submit(std::string oid, std::string community, std::string host) {
  size_t ticket = 0;
  bool needWorker = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticket = gets_.size();
    gets_.push_back({std::move(oid), std::move(community), std::move(host), "", false});
    ++unfinished_;
    needWorker = idleWorkers_ == 0 && workers_.size() < static_cast<size_t>(limit_);
  }
  // Called with the lock released, because AddWorker may lock mutex_ itself.
  if (needWorker) AddWorker();
  queued_.notify_one();
  return ticket;
}

void GetPool::AddWorker() {
  try {
    workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: the GETs already have workers, or, without any,
    // this one runs here, so that the poll goes on one GET at a time.
    if (!workers_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // The GET just submitted runs here too, so its ticket is ready when Submit returns.
    while (nextToStart_ < gets_.size()) {
      Get& get = gets_[nextToStart_++];
      lock.unlock();
      std::string result = PortStateOfGet(get.oid, get.community, get.host, timeoutMs_);
      lock.lock();
      get.result = std::move(result);
      get.done = true;
      --unfinished_;
    }
  }
}

void GetPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idleWorkers_;
    queued_.wait(lock, [this] { return stopping_ || nextToStart_ < gets_.size(); });
    --idleWorkers_;
    if (stopping_) return;
    Get& get = gets_[nextToStart_++];
    const std::string oid = std::move(get.oid), community = std::move(get.community),
                      host = std::move(get.host);
    lock.unlock();
    std::string result = PortStateOfGet(oid, community, host, timeoutMs_);
    lock.lock();
    get.result = std::move(result);
    get.done = true;
    --unfinished_;
    finished_.notify_all();
  }
}

bool GetPool::Ready(size_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ticket < gets_.size() && gets_[ticket].done;
}

void GetPool::WaitFor(size_t ticket, bool wantRoom, std::chrono::milliseconds maxWait) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before the first sleep, so a finished ticket returns at once. A
  // timeout is not reported: the caller learns from Ready whether the result is in.
  finished_.wait_for(lock, maxWait, [&] {
    return (ticket < gets_.size() && gets_[ticket].done) || (wantRoom && unfinished_ < limit_);
  });
}

std::string GetPool::Take(size_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(gets_[ticket].result);
}

std::unique_ptr<GetEngine> MakeGetEngine(int limit, int32_t timeoutMs) {
  return std::make_unique<GetPool>(limit, timeoutMs);
}
