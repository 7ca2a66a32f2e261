// The poll's two GET engines over one runner: the loop on the walk's thread
// for one GET at a time, and on a thread of its own that sleeps until a
// socket, a deadline or the walk's wake needs it.
#include "monitor/get_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "monitor/get_runner.h"
#include "platform/open_files.h"
#include "support/metrics.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest the loop's thread sleeps in one call: everything it has to do
// wakes it sooner, so this only bounds the system call.
constexpr std::chrono::milliseconds kLongestSleep = std::chrono::hours(1);

// The gauge follows the loop's own count, so no GET can be counted twice or
// forgotten.
void PublishInFlight(const GetRunner& runner) {
  Metrics().getsInFlight.store(static_cast<int64_t>(runner.InFlight()), std::memory_order_relaxed);
}

// The walk's side: one result per ticket, kept until taken.
class TicketBook {
 public:
  size_t Add() {
    results_.emplace_back();
    return firstKept_ + results_.size() - 1;
  }
  void Put(GetFinished& f) {
    Result& result = At(f.ticket);
    result.state = std::move(f.state);
    result.done = true;
  }
  [[nodiscard]] bool Done(size_t ticket) { return At(ticket).done; }
  std::optional<std::string> Take(size_t ticket) {
    Result& result = At(ticket);
    std::optional<std::string> state = std::move(result.state);
    result.taken = true;
    // Results are taken in ticket order, so the kept ones stay few.
    while (!results_.empty() && results_.front().taken) {
      results_.pop_front();
      ++firstKept_;
    }
    return state;
  }

 private:
  struct Result {
    std::optional<std::string> state;
    bool done = false;
    bool taken = false;
  };
  Result& At(size_t ticket) { return results_[ticket - firstKept_]; }

  std::deque<Result> results_;  // from ticket firstKept_ on
  size_t firstKept_ = 0;
};

// One GET at a time: the loop runs on the walk's thread, inside WaitFor.
class InlineGetEngine final : public GetEngine {
 public:
  InlineGetEngine(int32_t timeoutMs, int retries) : runner_(timeoutMs, retries) {}
  ~InlineGetEngine() override { Metrics().getsInFlight.store(0, std::memory_order_relaxed); }

  bool HasRoom() override { return open_ == 0; }

  size_t Submit(std::string oid, std::string community, std::string host) override {
    const size_t ticket = book_.Add();
    ++open_;
    runner_.Queue({ticket, std::move(oid), std::move(community), std::move(host)});
    // Sent at once, so that it flies while the walk does its bookkeeping.
    runner_.Send();
    Collect();
    return ticket;
  }

  bool Ready(size_t ticket) override { return book_.Done(ticket); }

  void WaitFor(size_t ticket, bool wantRoom, std::chrono::milliseconds maxWait) override {
    const Clock::time_point deadline = Clock::now() + maxWait;
    while (!book_.Done(ticket) && !(wantRoom && HasRoom())) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return;
      runner_.Run(left);
      Collect();
    }
  }

  std::optional<std::string> Take(size_t ticket) override { return book_.Take(ticket); }

 private:
  void Collect() {
    for (GetFinished& f : runner_.Ended()) book_.Put(f);
    open_ -= runner_.Ended().size();
    runner_.Ended().clear();
    PublishInFlight(runner_);
  }

  TicketBook book_;
  size_t open_ = 0;
  GetRunner runner_;
};

// Many GETs in flight: the loop runs on a thread of its own. The walk hands
// it requests and a wake; it hands the walk results, and wakes the walk only
// for what the walk waits for.
class ThreadedGetEngine final : public GetEngine {
 public:
  ThreadedGetEngine(size_t limit, int32_t timeoutMs, int retries)
      : limit_(limit), runner_(timeoutMs, retries), loopThread_([this] { RunLoopThread(); }) {}
  // GETs still open are dropped with the loop: none is in flight any more.
  ~ThreadedGetEngine() override {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    runner_.Wake();
    loopThread_.join();
    Metrics().getsInFlight.store(0, std::memory_order_relaxed);
  }

  bool HasRoom() override { return submitted_ - finished_.load() < limit_; }

  size_t Submit(std::string oid, std::string community, std::string host) override {
    const size_t ticket = book_.Add();
    ++submitted_;
    {
      const std::lock_guard lock(mutex_);
      toStart_.push_back({ticket, std::move(oid), std::move(community), std::move(host)});
    }
    // Wakes that come before the loop's thread has woken are one.
    runner_.Wake();
    return ticket;
  }

  bool Ready(size_t ticket) override {
    if (!book_.Done(ticket)) {
      const std::lock_guard lock(mutex_);
      TakeFinished();
    }
    return book_.Done(ticket);
  }

  void WaitFor(size_t ticket, bool wantRoom, std::chrono::milliseconds maxWait) override {
    const Clock::time_point deadline = Clock::now() + maxWait;
    std::unique_lock lock(mutex_);
    // The loop's thread wakes the walk only when what it waits for is there:
    // the ticket's result, or room for a batch of GETs, so that the walk
    // does not wake for every answer.
    const size_t batch = std::min<size_t>({64, std::max<size_t>(1, limit_ / 16), limit_});
    wakeFor_ = ticket;
    // Room for a batch: at most limit - batch in flight.
    wakeWhenFinished_ = !wantRoom                     ? SIZE_MAX
                        : submitted_ + batch > limit_ ? submitted_ + batch - limit_
                                                      : 0;
    while (true) {
      TakeFinished();
      if (book_.Done(ticket) || (wantRoom && HasRoom())) return;
      if (loopFailure_) std::rethrow_exception(loopFailure_);
      walkWaiting_ = true;
      const bool timedOut = walkWakes_.wait_until(lock, deadline) == std::cv_status::timeout;
      walkWaiting_ = false;
      if (timedOut) {
        TakeFinished();
        return;
      }
    }
  }

  std::optional<std::string> Take(size_t ticket) override { return book_.Take(ticket); }

 private:
  // With mutex_ held, on the walk's thread.
  void TakeFinished() {
    for (GetFinished& f : finishedForWalk_) book_.Put(f);
    finishedForWalk_.clear();
  }

  // With mutex_ held: what ended goes on to the walk, which is woken when it
  // waits for it.
  void HandOver() {
    std::vector<GetFinished>& ended = runner_.Ended();
    if (ended.empty()) return;
    const size_t finished = finished_.load() + ended.size();
    finished_.store(finished);
    bool wanted = finished >= wakeWhenFinished_;
    for (GetFinished& f : ended) {
      wanted = wanted || f.ticket == wakeFor_;
      finishedForWalk_.push_back(std::move(f));
    }
    ended.clear();
    if (walkWaiting_ && wanted) walkWakes_.notify_one();
  }

  void RunLoopThread() {
    std::vector<GetRequest> starts;
    try {
      while (true) {
        {
          const std::lock_guard lock(mutex_);
          HandOver();
          if (stopping_) return;
          starts.swap(toStart_);
        }
        for (GetRequest& request : starts) runner_.Queue(std::move(request));
        starts.clear();
        // Sleeps until a socket, a deadline, a try after a shortage, or the
        // walk's wake needs the loop.
        runner_.Run(kLongestSleep);
        PublishInFlight(runner_);
      }
    } catch (...) {
      // Out of memory, say: the walk hears of it at its next wait.
      const std::lock_guard lock(mutex_);
      loopFailure_ = std::current_exception();
      walkWakes_.notify_one();
    }
  }

  const size_t limit_;
  // The walk's side.
  TicketBook book_;
  size_t submitted_ = 0;
  // Counted by the loop's thread as it hands results over.
  std::atomic<size_t> finished_{0};
  // Between the two threads, under mutex_.
  std::mutex mutex_;
  std::condition_variable walkWakes_;
  std::vector<GetRequest> toStart_;
  std::vector<GetFinished> finishedForWalk_;
  bool walkWaiting_ = false, stopping_ = false;
  // What the waiting walk waits for: this ticket, or this many finished.
  size_t wakeFor_ = SIZE_MAX, wakeWhenFinished_ = SIZE_MAX;
  std::exception_ptr loopFailure_;
  // The loop's side; its thread last, so that it starts once all is built.
  GetRunner runner_;
  std::thread loopThread_;
};

}  // namespace

std::unique_ptr<GetEngine> MakeGetEngine(int limit, int32_t timeoutMs, int retries) {
  // Each GET in flight holds a descriptor: counting those free at the
  // start keeps the poll from running into a shortage of its own making.
  const int room = platform::FreeOpenFiles() - kDescriptorsBesideTheGets;
  const int inFlight = std::max(1, std::min(limit, room));
  if (inFlight == 1) return std::make_unique<InlineGetEngine>(timeoutMs, retries);
  return std::make_unique<ThreadedGetEngine>(static_cast<size_t>(inFlight), timeoutMs, retries);
}
