// The datagram loop's rules over each backend's wire: one socket per
// destination for the exchanges with it, their deadlines and tries, which
// datagram ends which exchange, and that every Done runs from RunFor.
#include "platform/datagram_loop.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <unordered_map>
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

// Sockets whose exchanges have all ended stay open, this many at most, so
// that the next exchange with a destination asked a moment ago (one GET at
// a time walks an element's ports one after the other) finds its socket;
// more would hold descriptors that the exchanges in flight need.
constexpr size_t kIdleChannels = 8;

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
  struct Channel;

  // One exchange. Records live as long as the loop and are used again.
  struct Exchange {
    Channel* channel = nullptr;
    // On the channel's list of open exchanges, in the order they started.
    Exchange* before = nullptr;
    Exchange* after = nullptr;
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

  // The one connected socket of a destination: every exchange with it
  // sends from it, and each datagram that comes is offered to them in the
  // order they started until one takes it.
  struct Channel {
    std::string key;
    Endpoint destination;
    wire::Socket* socket = nullptr;
    Exchange* first = nullptr;
    Exchange* last = nullptr;
    bool idle = false;
    std::list<Channel*>::iterator idleAt;
  };

  std::unordered_map<std::string, std::unique_ptr<Channel>> channels;
  // Channels with no open exchange, the longest idle first.
  std::list<Channel*> idle;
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

  void CloseChannel(Channel* c) {
    if (c->idle) idle.erase(c->idleAt);
    wire.Close(c->socket);
    channels.erase(c->key);
  }

  // The channel of host and port, open and out of the idle list; null when
  // no socket could be had, with why.
  Channel* ChannelFor(const std::string& host, const std::string& port, ExchangeEnd& why) {
    std::string key = host;
    key += '\0';
    key += port;
    if (const auto found = channels.find(key); found != channels.end()) {
      Channel* c = found->second.get();
      if (c->idle) {
        idle.erase(c->idleAt);
        c->idle = false;
      }
      return c;
    }
    Endpoint destination;
    if (Resolve(host, port, destination) != 0) {
      why = ExchangeEnd::Failed;
      return nullptr;
    }
    auto c = std::make_unique<Channel>();
    wire::Outcome outcome = wire::Outcome::Ok;
    c->socket = wire.Open(c.get(), destination, outcome);
    // The idle sockets give way first to one that is needed now.
    if (c->socket == nullptr && outcome == wire::Outcome::NotSent && !idle.empty()) {
      while (!idle.empty()) CloseChannel(idle.front());
      c->socket = wire.Open(c.get(), destination, outcome);
    }
    if (c->socket == nullptr) {
      why = EndOf(outcome);
      return nullptr;
    }
    c->key = key;
    c->destination = destination;
    Channel* opened = c.get();
    channels.emplace(std::move(key), std::move(c));
    return opened;
  }

  void Attach(Exchange* x, Channel* c) {
    x->channel = c;
    x->before = c->last;
    x->after = nullptr;
    (c->last != nullptr ? c->last->after : c->first) = x;
    c->last = x;
  }

  // Takes x off its channel; a channel left with no exchange waits idle for
  // the next one, and the longest idle one closes.
  void Detach(Exchange* x) {
    Channel* c = x->channel;
    x->channel = nullptr;
    if (c == nullptr) return;
    (x->before != nullptr ? x->before->after : c->first) = x->after;
    (x->after != nullptr ? x->after->before : c->last) = x->before;
    x->before = x->after = nullptr;
    if (c->first != nullptr) return;
    c->idle = true;
    c->idleAt = idle.insert(idle.end(), c);
    if (idle.size() > kIdleChannels) CloseChannel(idle.front());
  }

  void End(Exchange* x, ExchangeEnd end) {
    --openCount;
    if (x->waiting) Dequeue(x);
    Detach(x);
    const Done done = std::move(x->done);
    x->accept = nullptr;
    x->done = nullptr;
    x->retriesLeft = 0;
    x->request.clear();
    spare.push_back(x);
    done(end);
  }

  // The destination's system refused, or the socket failed: every exchange
  // on it ends so, and the socket closes. From Start their Done waits for
  // RunFor.
  void FailChannel(Channel* c, ExchangeEnd end, bool inStart) {
    std::vector<Exchange*> ended;
    for (Exchange* x = c->first; x != nullptr; x = x->after) ended.push_back(x);
    for (Exchange* x : ended) {
      x->channel = nullptr;
      x->before = x->after = nullptr;
      if (x->waiting) Dequeue(x);
    }
    c->first = c->last = nullptr;
    CloseChannel(c);
    for (Exchange* x : ended) {
      if (inStart)
        endedInStart.emplace_back(x, end);
      else
        End(x, end);
    }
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
    // of open exchanges bounds the waits.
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
    const wire::Outcome outcome = wire.Send(x->channel->socket, x->request);
    if (outcome == wire::Outcome::Refused)
      return FailChannel(x->channel, ExchangeEnd::Refused, false);
    if (outcome == wire::Outcome::Failed) return End(x, ExchangeEnd::Failed);
    x->deadline = now + x->timeout;
    Enqueue(x);
  }

  void Datagram(void* tag, const char* data, size_t size, const Endpoint& from) override {
    auto* c = static_cast<Channel*>(tag);
    if (!SameEndpoint(from, c->destination)) return;
    datagram.assign(data, size);
    for (Exchange* x = c->first; x != nullptr; x = x->after) {
      if (!x->accept(datagram)) continue;
      End(x, ExchangeEnd::Answered);
      return;
    }
  }

  void Failure(void* tag, wire::Outcome why) override {
    FailChannel(static_cast<Channel*>(tag), EndOf(why), false);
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
  ExchangeEnd why = ExchangeEnd::Failed;
  State::Channel* c = s.ChannelFor(host, port, why);
  if (c == nullptr) {
    s.endedInStart.emplace_back(x, why);
    return;
  }
  s.Attach(x, c);
  const wire::Outcome outcome = s.wire.Send(c->socket, datagram);
  // A refusal here is one that an earlier datagram to the same place left:
  // the exchanges that wait on the socket hear of it too.
  if (outcome == wire::Outcome::Refused) return s.FailChannel(c, ExchangeEnd::Refused, true);
  if (outcome != wire::Outcome::Ok) {
    s.Detach(x);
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
