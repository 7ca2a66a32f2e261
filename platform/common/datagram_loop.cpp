// The datagram loop on standalone Asio: epoll on Linux, an I/O completion
// port on Windows, run by the one thread that calls RunFor.
#include "platform/datagram_loop.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cstring>
#include <list>
#include <utility>

#include "platform/common/socket_endpoint.h"

namespace platform {

namespace {

using Udp = asio::ip::udp;

// Large enough for any UDP datagram, so no answer is cut short.
constexpr size_t kLargestDatagram = 65536;

bool SameSender(const Udp::endpoint& a, const Udp::endpoint& b) {
  return a.address() == b.address() && a.port() == b.port();
}

}  // namespace

struct DatagramLoop::State {
  // One exchange; shared by the handlers waiting for it, so that one that
  // runs after the exchange ended still finds it.
  struct Exchange {
    explicit Exchange(asio::io_context& io) : socket(io), timer(io) {}
    Udp::socket socket;
    asio::steady_timer timer;
    Udp::endpoint destination, sender;
    Accept accept;
    Done done;
    bool ended = false;
    std::list<std::shared_ptr<Exchange>>::iterator entry;
#ifdef _WIN32
    // A completion port reads into the buffer of the receive it was handed.
    std::unique_ptr<char[]> buffer{new char[kLargestDatagram]};
#endif
  };
  using ExchangePtr = std::shared_ptr<Exchange>;

  asio::io_context io{1};
  std::list<ExchangePtr> open;
  std::string datagram;
#ifndef _WIN32
  // One buffer for every exchange: a socket is read only once it is
  // readable, on this one thread, so no waiting exchange holds a buffer.
  std::unique_ptr<char[]> buffer{new char[kLargestDatagram]};
#endif

  ~State() {
    // Close everything first, then let the aborted handlers run, so that
    // none outlives the context it was queued on.
    for (const ExchangePtr& x : open) {
      x->ended = true;
      asio::error_code ignored;
      x->socket.close(ignored);
      x->timer.cancel();
    }
    open.clear();
    io.restart();
    io.poll();
  }

  void End(const ExchangePtr& x, ExchangeEnd end) {
    if (x->ended) return;
    x->ended = true;
    x->timer.cancel();
    asio::error_code ignored;
    x->socket.close(ignored);
    open.erase(x->entry);
    const Done done = std::move(x->done);
    x->accept = nullptr;
    done(end);
  }

  // A datagram from the destination: true when the exchange ended with it.
  bool Offer(const ExchangePtr& x, const char* data, size_t size) {
    if (!SameSender(x->sender, x->destination)) return false;
    datagram.assign(data, size);
    if (!x->accept(datagram)) return false;
    End(x, ExchangeEnd::Answered);
    return true;
  }

  // A receive error: the destination refused, or the socket failed.
  void EndOnError(const ExchangePtr& x, const asio::error_code& ec) {
    End(x, ec == asio::error::connection_refused || ec == asio::error::connection_reset
               ? ExchangeEnd::Refused
               : ExchangeEnd::Failed);
  }

#ifdef _WIN32
  void Receive(const ExchangePtr& x) {
    x->socket.async_receive_from(asio::buffer(x->buffer.get(), kLargestDatagram), x->sender,
                                 [this, x](const asio::error_code& ec, size_t size) {
                                   if (x->ended) return;
                                   if (ec) return EndOnError(x, ec);
                                   if (!Offer(x, x->buffer.get(), size)) Receive(x);
                                 });
  }
#else
  void Receive(const ExchangePtr& x) {
    x->socket.async_wait(Udp::socket::wait_read, [this, x](const asio::error_code& ec) {
      if (x->ended) return;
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

size_t DatagramLoop::Open() const { return state_->open.size(); }

void DatagramLoop::Start(const std::string& host, const std::string& port,
                         const std::string& datagram, int32_t timeoutMs, Accept accept, Done done) {
  State& s = *state_;
  auto x = std::make_shared<State::Exchange>(s.io);
  x->accept = std::move(accept);
  x->done = std::move(done);
  x->entry = s.open.insert(s.open.end(), x);
  // Every failure ends the exchange from the loop, as an answer would.
  auto fail = [&s, x] { asio::post(s.io, [&s, x] { s.End(x, ExchangeEnd::Failed); }); };
  Endpoint resolved;
  if (Resolve(host, port, resolved) != 0 || resolved.Length > x->destination.capacity())
    return fail();
  std::memcpy(x->destination.data(), &resolved.Storage, resolved.Length);
  x->destination.resize(resolved.Length);
  asio::error_code ec;
  x->socket.open(x->destination.protocol(), ec);
  if (!ec) x->socket.connect(x->destination, ec);
  if (!ec) x->socket.send(asio::buffer(datagram), 0, ec);
  if (!ec) x->socket.non_blocking(true, ec);
  if (ec) {
    // A refusal that an earlier datagram to the same place left behind.
    if (ec == asio::error::connection_refused || ec == asio::error::connection_reset)
      return asio::post(s.io, [&s, x, ec] { s.EndOnError(x, ec); });
    return fail();
  }
  x->timer.expires_after(std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs));
  x->timer.async_wait([&s, x](const asio::error_code& timerError) {
    if (!timerError) s.End(x, ExchangeEnd::Timeout);
  });
  s.Receive(x);
}

void DatagramLoop::RunFor(std::chrono::milliseconds maxWait) {
  State& s = *state_;
  // A context that ran out of work stops, and must be told to go on.
  if (s.io.stopped()) s.io.restart();
  if (s.io.run_one_for(maxWait) > 0) s.io.poll();
}

}  // namespace platform
