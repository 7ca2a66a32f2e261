// The datagram loop on standalone Asio: epoll on Linux, an I/O completion
// port on Windows, run by the one thread that calls RunFor.
#include "platform/datagram_loop.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/common/socket_endpoint.h"

namespace platform {

namespace {

using Udp = asio::ip::udp;
using Clock = std::chrono::steady_clock;

// Large enough for any UDP datagram, so no answer is cut short.
constexpr size_t kLargestDatagram = 65536;

bool SameSender(const Udp::endpoint& a, const Udp::endpoint& b) {
  return a.address() == b.address() && a.port() == b.port();
}

bool IsRefusal(const asio::error_code& ec) {
  return ec == asio::error::connection_refused || ec == asio::error::connection_reset;
}

}  // namespace

struct DatagramLoop::State {
  // One exchange. Records live as long as the loop and are used again, so
  // that a handler that runs after its exchange ended still finds one: the
  // use count it was given tells it that the exchange is over.
  struct Exchange {
    explicit Exchange(asio::io_context& io) : socket(io) {}
    Udp::socket socket;
    Udp::endpoint destination, sender;
    Accept accept;
    Done done;
    uint64_t use = 0;  // counts the ends of this record's exchanges
    bool open = false;
    // A receive or wait handed to the system and not yet handled: the record
    // is not used again before, since a completion port may still write
    // into its buffer.
    bool receiving = false;
    // The deadline queue: open exchanges that wait, earliest deadline first.
    Clock::time_point deadline;
    Exchange* earlier = nullptr;
    Exchange* later = nullptr;
    bool waiting = false;
#ifdef _WIN32
    // A completion port reads into the buffer of the receive it was handed.
    char* buffer = nullptr;
#endif
  };

#ifdef _WIN32
  // Declared ahead of the context, so that a receive the system still
  // completes while the context shuts down writes into live memory.
  std::vector<std::unique_ptr<char[]>> buffers;
#endif
  asio::io_context io{1};
  std::vector<std::unique_ptr<Exchange>> records;
  std::vector<Exchange*> spare;
  // Exchanges that ended inside Start, with how; their Done runs from RunFor.
  std::vector<std::pair<Exchange*, ExchangeEnd>> endedInStart;
  Exchange* earliest = nullptr;
  Exchange* latest = nullptr;
  size_t openCount = 0;
  std::string datagram;
#ifndef _WIN32
  // One buffer for every exchange: a socket is read only once it is
  // readable, on this one thread, so no waiting exchange holds a buffer.
  std::unique_ptr<char[]> buffer{new char[kLargestDatagram]};
#endif

  ~State() {
    // Close everything first, then let the aborted handlers run, so that
    // none outlives the context it was queued on.
    for (const auto& x : records) {
      if (!x->open) continue;
      ++x->use;
      asio::error_code ignored;
      x->socket.close(ignored);
    }
    io.restart();
    io.poll();
  }

  Exchange* Take() {
    if (spare.empty()) {
      records.push_back(std::make_unique<Exchange>(io));
#ifdef _WIN32
      buffers.emplace_back(new char[kLargestDatagram]);
      records.back()->buffer = buffers.back().get();
#endif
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
    ++x->use;
    x->open = false;
    --openCount;
    if (x->waiting) Dequeue(x);
    asio::error_code ignored;
    x->socket.close(ignored);
    const Done done = std::move(x->done);
    x->accept = nullptr;
    x->done = nullptr;
    if (!x->receiving) spare.push_back(x);
    done(end);
  }

  // Ends what ended inside Start and what is past its deadline; true when
  // anything ended.
  bool EndDue(Clock::time_point now) {
    bool any = false;
    if (!endedInStart.empty()) {
      // A Done that starts another exchange may add to the list meanwhile.
      std::vector<std::pair<Exchange*, ExchangeEnd>> ended;
      ended.swap(endedInStart);
      for (const auto& [x, end] : ended) End(x, end);
      any = true;
    }
    while (earliest != nullptr && earliest->deadline <= now) {
      End(earliest, ExchangeEnd::Timeout);
      any = true;
    }
    return any;
  }

  // A datagram from the destination: true when the exchange ended with it.
  bool Offer(Exchange* x, const char* data, size_t size) {
    if (!SameSender(x->sender, x->destination)) return false;
    datagram.assign(data, size);
    if (!x->accept(datagram)) return false;
    End(x, ExchangeEnd::Answered);
    return true;
  }

  // The start of every receive handler: false when the exchange it was
  // handed for is over, and the record goes back to the spares.
  bool Current(Exchange* x, uint64_t use) {
    x->receiving = false;
    if (x->use == use) return true;
    spare.push_back(x);
    return false;
  }

  // A receive error: the destination refused, or the socket failed.
  void EndOnError(Exchange* x, const asio::error_code& ec) {
    End(x, IsRefusal(ec) ? ExchangeEnd::Refused : ExchangeEnd::Failed);
  }

#ifdef _WIN32
  void Receive(Exchange* x) {
    x->receiving = true;
    x->socket.async_receive_from(asio::buffer(x->buffer, kLargestDatagram), x->sender,
                                 [this, x, use = x->use](const asio::error_code& ec, size_t size) {
                                   if (!Current(x, use)) return;
                                   if (ec) return EndOnError(x, ec);
                                   if (!Offer(x, x->buffer, size)) Receive(x);
                                 });
  }
#else
  void Receive(Exchange* x) {
    x->receiving = true;
    x->socket.async_wait(
        Udp::socket::wait_read, [this, x, use = x->use](const asio::error_code& ec) {
          if (!Current(x, use)) return;
          if (ec) return EndOnError(x, ec);
          // Everything that is waiting, then back to the loop.
          for (;;) {
            asio::error_code receiveError;
            const size_t size = x->socket.receive_from(asio::buffer(buffer.get(), kLargestDatagram),
                                                       x->sender, 0, receiveError);
            if (receiveError == asio::error::would_block || receiveError == asio::error::try_again)
              return Receive(x);
            if (receiveError) return EndOnError(x, receiveError);
            if (Offer(x, buffer.get(), size)) return;
          }
        });
  }
#endif
};

DatagramLoop::DatagramLoop() : state_(std::make_unique<State>()) {}

DatagramLoop::~DatagramLoop() = default;

size_t DatagramLoop::Open() const { return state_->openCount; }

void DatagramLoop::Start(const std::string& host, const std::string& port,
                         const std::string& datagram, int32_t timeoutMs, Accept accept, Done done) {
  State& s = *state_;
  State::Exchange* x = s.Take();
  x->open = true;
  ++s.openCount;
  x->accept = std::move(accept);
  x->done = std::move(done);
  // Every failure ends the exchange from the loop, as an answer would.
  Endpoint resolved;
  if (Resolve(host, port, resolved) != 0 ||
      static_cast<size_t>(resolved.Length) > x->destination.capacity()) {
    s.endedInStart.emplace_back(x, ExchangeEnd::Failed);
    return;
  }
  std::memcpy(x->destination.data(), &resolved.Storage, resolved.Length);
  x->destination.resize(resolved.Length);
  asio::error_code ec;
  x->socket.open(x->destination.protocol(), ec);
  if (!ec) x->socket.connect(x->destination, ec);
  if (!ec) x->socket.send(asio::buffer(datagram), 0, ec);
#ifndef _WIN32
  // The reactor reads only once the socket is readable, and must never block.
  if (!ec) x->socket.non_blocking(true, ec);
#endif
  if (ec) {
    // A refusal that an earlier datagram to the same place left behind.
    s.endedInStart.emplace_back(x, IsRefusal(ec) ? ExchangeEnd::Refused : ExchangeEnd::Failed);
    return;
  }
  x->deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  s.Enqueue(x);
  s.Receive(x);
}

void DatagramLoop::RunFor(std::chrono::milliseconds maxWait) {
  State& s = *state_;
  Clock::time_point now = Clock::now();
  if (s.EndDue(now)) return;
  // The loop wakes for the earliest deadline itself: no timer per exchange.
  if (s.earliest != nullptr) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(s.earliest->deadline - now);
    if (left < maxWait) maxWait = left;
  }
  // A context that ran out of work stops, and must be told to go on.
  if (s.io.stopped()) s.io.restart();
  if (s.io.run_one_for(maxWait) > 0) s.io.poll();
  s.EndDue(Clock::now());
}

}  // namespace platform
