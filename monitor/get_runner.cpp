// The GET engine's loop side: each GET's start and end, and the wait through
// a shortage of descriptors, so that none is ever taken for a silent element.
#include "monitor/get_runner.h"

#include <algorithm>
#include <utility>

#include "monitor/get_engine.h"
#include "snmp/async_get.h"

namespace {

// A shortage with no GET in flight to end is tried again this often: some
// other part of the process may close what it held.
constexpr std::chrono::milliseconds kTryAgainAfter{100};

}  // namespace

void GetRunner::Start(GetRequest request) {
  ++tried_;
  // The request stays with its Done, to be sent again if it finds no descriptor.
  auto done = [this, kept = request](GetEnd end, const std::string& value) mutable {
    if (end == GetEnd::NotSent) return notSent_.push_back(std::move(kept));
    ended_.push_back({kept.ticket, end == GetEnd::Answered ? value : kNoAnswerState});
    // Its element's socket may have closed: a try may find a descriptor.
    holdUntil_.reset();
  };
  StartGet(loop_, request.oid, request.community, request.host, "161", timeoutMs_, retries_,
           std::move(done));
}

void GetRunner::Send() {
  if (gaveUp_) {
    for (GetRequest& r : queue_) ended_.push_back({r.ticket, std::nullopt});
    queue_.clear();
    return;
  }
  if (holdUntil_ && Clock::now() < *holdUntil_) return;
  holdUntil_.reset();
  // In a shortage one try at a time: the others would fail the same way.
  const size_t tries = shortSince_ ? std::min<size_t>(1, queue_.size()) : queue_.size();
  for (size_t i = 0; i < tries; ++i) {
    Start(std::move(queue_.front()));
    queue_.pop_front();
  }
}

void GetRunner::Settle() {
  const size_t tried = std::exchange(tried_, 0);
  // One that went out ends the shortage, or shows that it starts only now.
  if (notSent_.size() < tried) shortSince_.reset();
  if (notSent_.empty()) return;
  // Back to the front in their order, for the walk takes results in order.
  queue_.insert(queue_.begin(), std::make_move_iterator(notSent_.begin()),
                std::make_move_iterator(notSent_.end()));
  notSent_.clear();
  const Clock::time_point now = Clock::now();
  if (!shortSince_) shortSince_ = now;
  if (now - *shortSince_ >= std::chrono::milliseconds(std::max(timeoutMs_, 0))) {
    gaveUp_ = true;
    return Send();
  }
  holdUntil_ = now + kTryAgainAfter;
}

void GetRunner::Run(std::chrono::milliseconds maxWait) {
  Send();
  // Some ended unsent without a try: they are told without a wait.
  if (!ended_.empty()) maxWait = std::chrono::milliseconds(0);
  if (holdUntil_ && !queue_.empty()) {
    const auto untilTry = std::chrono::ceil<std::chrono::milliseconds>(*holdUntil_ - Clock::now());
    maxWait = std::clamp(untilTry, std::chrono::milliseconds(0), maxWait);
  }
  // The ends of the tries that failed at once come first and alone.
  loop_.RunFor(maxWait);
  Settle();
}
