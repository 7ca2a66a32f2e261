// The poll's GET engine on one datagram loop. With one GET at a time the
// loop runs on the walk's thread while it waits; with more, on a thread of
// its own, so that the GETs' system calls go on beside the walk's work.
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

#include "platform/datagram_loop.h"
#include "snmp/async_get.h"
#include "support/metrics.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the loop's thread waits on its sockets before it looks for new
// GETs to send: new GETs wait no longer than this while every GET in flight
// waits for its answer.
constexpr std::chrono::milliseconds kLookForNewGets{1};

class LoopGetEngine final : public GetEngine {
 public:
  LoopGetEngine(int limit, int32_t timeoutMs)
      : limit_(limit < 1 ? 1 : static_cast<size_t>(limit)),
        timeoutMs_(timeoutMs),
        threaded_(limit_ > 1) {
    if (threaded_) loopThread_ = std::thread([this] { RunLoopThread(); });
  }
  // GETs still open are dropped with the loop: none is in flight any more.
  ~LoopGetEngine() override {
    if (threaded_) {
      {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      loopWakes_.notify_one();
      loopThread_.join();
    }
    Metrics().getsInFlight.store(0, std::memory_order_relaxed);
  }

  bool HasRoom() override { return submitted_ - finished_.load() < limit_; }

  size_t Submit(std::string oid, std::string community, std::string host) override {
    const size_t ticket = firstKept_ + results_.size();
    results_.emplace_back();
    ++submitted_;
    Request request{ticket, std::move(oid), std::move(community), std::move(host)};
    if (!threaded_) {
      Start(request);
      PublishInFlight();
      return ticket;
    }
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      toStart_.push_back(std::move(request));
      wake = loopIdle_;
    }
    if (wake) loopWakes_.notify_one();
    return ticket;
  }

  bool Ready(size_t ticket) override {
    if (threaded_ && !At(ticket).done) {
      const std::lock_guard lock(mutex_);
      TakeFinished();
    }
    return At(ticket).done;
  }

  void WaitFor(size_t ticket, bool wantRoom, std::chrono::milliseconds maxWait) override {
    const Clock::time_point deadline = Clock::now() + maxWait;
    if (threaded_) {
      std::unique_lock lock(mutex_);
      // The loop's thread wakes the walk only when what it waits for is
      // there: the ticket's result, or room for a batch of GETs, so that
      // the walk does not wake for every answer.
      const size_t batch = std::min<size_t>(64, std::max<size_t>(1, limit_ / 16));
      wakeFor_ = ticket;
      wakeWhenFinished_ = wantRoom ? submitted_ + batch - limit_ : SIZE_MAX;
      while (true) {
        TakeFinished();
        if (At(ticket).done || (wantRoom && HasRoom())) return;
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
    while (!At(ticket).done && !(wantRoom && HasRoom())) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return;
      loop_.RunFor(left);
      PublishInFlight();
    }
  }

  std::string Take(size_t ticket) override {
    Result& result = At(ticket);
    std::string state = std::move(result.state);
    result.taken = true;
    // Results are taken in ticket order, so the kept ones stay few.
    while (!results_.empty() && results_.front().taken) {
      results_.pop_front();
      ++firstKept_;
    }
    return state;
  }

 private:
  struct Request {
    size_t ticket;
    std::string oid, community, host;
  };
  struct Finished {
    size_t ticket;
    std::string state;
  };
  struct Result {
    std::string state;
    bool done = false;
    bool taken = false;
  };

  Result& At(size_t ticket) { return results_[ticket - firstKept_]; }

  // On the loop's thread: the GET's result goes to `finishedHere_`, and on
  // from there to the walk (directly when the walk runs the loop).
  void Start(const Request& request) {
    StartGet(loop_, request.oid, request.community, request.host, "161", timeoutMs_,
             [this, ticket = request.ticket](bool ok, const std::string& value) {
               ++finished_;
               if (!threaded_) {
                 Result& result = At(ticket);
                 result.state = ok ? value : kNoAnswerState;
                 result.done = true;
                 return;
               }
               finishedHere_.push_back({ticket, ok ? value : std::string(kNoAnswerState)});
             });
  }

  // With mutex_ held, on the walk's thread.
  void TakeFinished() {
    for (Finished& f : finishedForWalk_) {
      Result& result = At(f.ticket);
      result.state = std::move(f.state);
      result.done = true;
    }
    finishedForWalk_.clear();
  }

  void RunLoopThread() {
    std::vector<Request> starts;
    try {
      while (true) {
        {
          std::unique_lock lock(mutex_);
          if (!finishedHere_.empty()) {
            bool wanted = finished_.load() >= wakeWhenFinished_;
            for (Finished& f : finishedHere_) {
              wanted = wanted || f.ticket == wakeFor_;
              finishedForWalk_.push_back(std::move(f));
            }
            finishedHere_.clear();
            if (walkWaiting_ && wanted) walkWakes_.notify_one();
          }
          // Nothing in flight and nothing to send: sleep until the walk sends.
          loopIdle_ = true;
          loopWakes_.wait(lock, [&] { return stopping_ || !toStart_.empty() || loop_.Open() > 0; });
          loopIdle_ = false;
          if (stopping_) return;
          starts.swap(toStart_);
        }
        for (const Request& request : starts) Start(request);
        starts.clear();
        loop_.RunFor(kLookForNewGets);
        PublishInFlight();
      }
    } catch (...) {
      // Out of memory, say: the walk hears of it at its next wait.
      const std::lock_guard lock(mutex_);
      loopFailure_ = std::current_exception();
      walkWakes_.notify_one();
    }
  }

  // The gauge follows the loop's own count, so no GET can be counted twice
  // or forgotten.
  void PublishInFlight() {
    Metrics().getsInFlight.store(static_cast<int64_t>(loop_.Open()), std::memory_order_relaxed);
  }

  const size_t limit_;
  const int32_t timeoutMs_;
  const bool threaded_;
  // The walk's side.
  std::deque<Result> results_;  // from ticket firstKept_ on
  size_t firstKept_ = 0;
  size_t submitted_ = 0;
  std::atomic<size_t> finished_{0};
  // Between the two threads, under mutex_.
  std::mutex mutex_;
  std::condition_variable loopWakes_, walkWakes_;
  std::vector<Request> toStart_;
  std::vector<Finished> finishedForWalk_;
  bool loopIdle_ = false, walkWaiting_ = false, stopping_ = false;
  // What the waiting walk waits for: this ticket, or this many finished.
  size_t wakeFor_ = SIZE_MAX, wakeWhenFinished_ = SIZE_MAX;
  std::exception_ptr loopFailure_;
  // The loop's side.
  std::vector<Finished> finishedHere_;
  platform::DatagramLoop loop_;
  std::thread loopThread_;
};

}  // namespace

std::unique_ptr<GetEngine> MakeGetEngine(int limit, int32_t timeoutMs) {
  return std::make_unique<LoopGetEngine>(limit, timeoutMs);
}
