// The datagram loop's rules over each backend's wire: exchanges and their
// deadlines, which datagram ends one, and that every Done runs from RunFor.
#include "platform/datagram_loop.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "platform/common/datagram_wire.h"
#include "platform/common/socket_endpoint.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A wait for a deadline runs this much past it, so that exchanges started
// a moment apart time out in one wake of the loop rather than one each: a
// timeout is told at most this late, an answer is never held back.
constexpr std::chrono::milliseconds kDeadlineSlack{5};

ExchangeEnd EndOf(wire::Outcome failure) {
  switch (failure) {
    case wire::Outcome::Refused:
      return ExchangeEnd::Refused;
    case wire::Outcome::NotSent:
      return ExchangeEnd::NotSent;
    default:
      return ExchangeEnd::Failed;
  }
}

}  // namespace

struct DatagramLoop::State final : wire::Sink {
  // One exchange. Records live as long as the loop and are used again.
  struct Exchange {
    Endpoint destination;
    wire::Socket* socket = nullptr;
    Accept accept;
    Done done;
    // What is sent again at a deadline while tries are left; kept only
    // when the exchange has retries.
    std::string request;
    int retriesLeft = 0;
    std::chrono::milliseconds timeout{0};
    // The deadline queue: open exchanges with a socket, earliest first.
    Clock::time_point deadline;
    Exchange* earlier = nullptr;
    Exchange* later = nullptr;
    bool waiting = false;
  };

  std::vector<std::unique_ptr<Exchange>> records;
  std::vector<Exchange*> spare;
  // Exchanges that ended inside Start, with how; their Done runs from RunFor.
  std::vector<std::pair<Exchange*, ExchangeEnd>> endedInStart;
  Exchange* earliest = nullptr;
  Exchange* latest = nullptr;
  size_t openCount = 0;
  std::string datagram;
  // Set by Wake until the wire has taken the wake in: a wake already on its
  // way needs no second one, and a Wake after the wire took it sends another.
  std::atomic<bool> wakePending{false};
  // Last, so that it goes first: sockets still open close without a report.
  wire::Wire wire{*this};

  Exchange* Take() {
    if (spare.empty()) {
      records.push_back(std::make_unique<Exchange>());
      return records.back().get();
    }
    Exchange* x = spare.back();
    spare.pop_back();
    return x;
  }

  // Every exchange in practice has the same timeout, so a new one goes
  // last: the queue costs no more than a list's append.
  void Enqueue(Exchange* x) {
    Exchange* before = latest;
    while (before != nullptr && before->deadline > x->deadline) before = before->earlier;
    x->earlier = before;
    x->later = before != nullptr ? before->later : earliest;
    (before != nullptr ? before->later : earliest) = x;
    (x->later != nullptr ? x->later->earlier : latest) = x;
    x->waiting = true;
  }

  void Dequeue(Exchange* x) {
    (x->earlier != nullptr ? x->earlier->later : earliest) = x->later;
    (x->later != nullptr ? x->later->earlier : latest) = x->earlier;
    x->earlier = x->later = nullptr;
    x->waiting = false;
  }

  void End(Exchange* x, ExchangeEnd end) {
    --openCount;
    if (x->waiting) Dequeue(x);
    if (x->socket != nullptr) wire.Close(x->socket);
    x->socket = nullptr;
    const Done done = std::move(x->done);
    x->accept = nullptr;
    x->done = nullptr;
    x->retriesLeft = 0;
    x->request.clear();
    spare.push_back(x);
    done(end);
  }

  // Ends what ended inside Start; true when anything did.
  bool EndEndedInStart() {
    if (endedInStart.empty()) return false;
    // A Done that starts another exchange may add to the list meanwhile.
    std::vector<std::pair<Exchange*, ExchangeEnd>> ended;
    ended.swap(endedInStart);
    for (const auto& [x, end] : ended) End(x, end);
    return true;
  }

  [[nodiscard]] bool Overdue(Clock::time_point now) const {
    return earliest != nullptr && earliest->deadline <= now;
  }

  // Ends what is past its deadline, once every answer that is in has been
  // offered: an answer that came in time counts even when the loop ran
  // late, say while the caller was busy between two RunFor. moreWaiting:
  // the last wait left events behind.
  void EndOverdue(bool moreWaiting) {
    const Clock::time_point now = Clock::now();
    if (!Overdue(now)) return;
    // Each wait takes at least one event of an open socket, so the count
    // bounds the waits.
    for (size_t waits = openCount; moreWaiting && waits > 0; --waits)
      moreWaiting = wire.Wait(std::chrono::milliseconds(0));
    while (Overdue(now)) {
      Exchange* x = earliest;
      if (x->retriesLeft == 0) {
        End(x, ExchangeEnd::Timeout);
        continue;
      }
      SendAgain(x, now);
    }
  }

  // The same datagram on the same socket, so that the answer to any try
  // comes back to this exchange. A try that found no buffer to spare still
  // counts as one: it waits its timeout as a lost datagram would.
  void SendAgain(Exchange* x, Clock::time_point now) {
    --x->retriesLeft;
    Dequeue(x);
    const wire::Outcome outcome = wire.Send(x->socket, x->request);
    if (outcome != wire::Outcome::Ok && outcome != wire::Outcome::NotSent) {
      // A refusal that an earlier try left, or a failure: no try is left
      // to wait for.
      End(x, EndOf(outcome));
      return;
    }
    x->deadline = now + x->timeout;
    Enqueue(x);
  }

  bool Datagram(void* tag, const char* data, size_t size, const Endpoint& from) override {
    auto* x = static_cast<Exchange*>(tag);
    if (!SameEndpoint(from, x->destination)) return false;
    datagram.assign(data, size);
    if (!x->accept(datagram)) return false;
    End(x, ExchangeEnd::Answered);
    return true;
  }

  void Failure(void* tag, wire::Outcome why) override {
    End(static_cast<Exchange*>(tag), EndOf(why));
  }

  void Woken() override { wakePending.store(false); }
};

DatagramLoop::DatagramLoop() : state_(std::make_unique<State>()) {}

DatagramLoop::~DatagramLoop() = default;

size_t DatagramLoop::Open() const { return state_->openCount; }

void DatagramLoop::Start(const std::string& host, const std::string& port,
                         const std::string& datagram, int32_t timeoutMs, int retries, Accept accept,
                         Done done) {
  State& s = *state_;
  State::Exchange* x = s.Take();
  ++s.openCount;
  x->accept = std::move(accept);
  x->done = std::move(done);
  // Every failure ends the exchange from the loop, as an answer would.
  if (Resolve(host, port, x->destination) != 0) {
    s.endedInStart.emplace_back(x, ExchangeEnd::Failed);
    return;
  }
  wire::Outcome outcome = wire::Outcome::Ok;
  x->socket = s.wire.Open(x, x->destination, datagram, outcome);
  if (x->socket == nullptr) {
    s.endedInStart.emplace_back(x, EndOf(outcome));
    return;
  }
  x->timeout = std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  x->retriesLeft = retries < 0 ? 0 : retries;
  if (x->retriesLeft > 0) x->request = datagram;
  x->deadline = Clock::now() + x->timeout;
  s.Enqueue(x);
}

void DatagramLoop::Wake() {
  if (!state_->wakePending.exchange(true)) state_->wire.Wake();
}

void DatagramLoop::RunFor(std::chrono::milliseconds maxWait) {
  State& s = *state_;
  if (s.EndEndedInStart()) return;
  // The loop wakes for the earliest deadline itself: no timer per exchange.
  if (s.earliest != nullptr) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(s.earliest->deadline +
                                                                   kDeadlineSlack - Clock::now());
    if (left < maxWait) maxWait = std::max(left, std::chrono::milliseconds(0));
  }
  // What came is offered before any deadline is looked at.
  s.EndOverdue(s.wire.Wait(maxWait));
}

}  // namespace platform
