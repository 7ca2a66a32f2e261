// The poll's GET engine on one datagram loop: GETs in flight wait on their
// sockets through the loop, which runs only while the walk waits for them.
#include "monitor/get_engine.h"

#include <deque>
#include <utility>

#include "platform/datagram_loop.h"
#include "snmp/async_get.h"
#include "support/metrics.h"

namespace {

class LoopGetEngine final : public GetEngine {
 public:
  LoopGetEngine(int limit, int32_t timeoutMs)
      : limit_(limit < 1 ? 1 : static_cast<size_t>(limit)), timeoutMs_(timeoutMs) {}
  // GETs still open are dropped with the loop: none is in flight any more.
  ~LoopGetEngine() override { Metrics().getsInFlight.store(0, std::memory_order_relaxed); }

  bool HasRoom() override { return loop_.Open() < limit_; }

  size_t Submit(std::string oid, std::string community, std::string host) override {
    const size_t ticket = firstKept_ + results_.size();
    results_.emplace_back();
    StartGet(loop_, oid, community, host, "161", timeoutMs_,
             [this, ticket](bool ok, const std::string& value) {
               Result& result = results_[ticket - firstKept_];
               result.state = ok ? value : kNoAnswerState;
               result.done = true;
             });
    PublishInFlight();
    return ticket;
  }

  bool Ready(size_t ticket) override { return At(ticket).done; }

  void WaitFor(size_t ticket, bool wantRoom, std::chrono::milliseconds maxWait) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + maxWait;
    while (!Ready(ticket) && !(wantRoom && HasRoom())) {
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
  struct Result {
    std::string state;
    bool done = false;
    bool taken = false;
  };
  Result& At(size_t ticket) { return results_[ticket - firstKept_]; }
  // The gauge follows the loop's own count, so no GET can be counted twice
  // or forgotten.
  void PublishInFlight() {
    Metrics().getsInFlight.store(static_cast<int64_t>(loop_.Open()), std::memory_order_relaxed);
  }

  const size_t limit_;
  const int32_t timeoutMs_;
  std::deque<Result> results_;  // from ticket firstKept_ on
  size_t firstKept_ = 0;
  // Last, so that it goes first: GETs still open end without their results.
  platform::DatagramLoop loop_;
};

}  // namespace

std::unique_ptr<GetEngine> MakeGetEngine(int limit, int32_t timeoutMs) {
  return std::make_unique<LoopGetEngine>(limit, timeoutMs);
}
