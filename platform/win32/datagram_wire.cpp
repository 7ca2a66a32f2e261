// The datagram loop's sockets on an I/O completion port, through standalone
// Asio: each socket's receive is handed to the system with a buffer of its own.
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstring>
#include <vector>

#include "platform/common/datagram_wire.h"

namespace platform::wire {

namespace {

using Udp = asio::ip::udp;

// Large enough for any UDP datagram, so no answer is cut short.
constexpr size_t kLargestDatagram = 65536;

Outcome FailureOf(const asio::error_code& ec) {
  return ec == asio::error::connection_refused || ec == asio::error::connection_reset
             ? Outcome::Refused
             : Outcome::Failed;
}

}  // namespace

struct Socket {
  Socket(asio::io_context& io, char* b) : socket(io), buffer(b) {}
  Udp::socket socket;
  Udp::endpoint sender;
  char* buffer;
  void* tag = nullptr;
  bool closed = false;
  // A receive handed to the system and not yet completed: the record is not
  // used again before, since the system may still write into its buffer.
  bool receiving = false;
};

struct Wire::State {
  explicit State(Sink& s) : sink(s) {}
  ~State() {
    for (const auto& s : sockets) {
      s->closed = true;
      asio::error_code ignored;
      s->socket.close(ignored);
    }
    // The aborted receives complete here, or in the context's shutdown.
    io.restart();
    io.poll();
  }

  Sink& sink;
  // Ahead of the context, so that receives the context's shutdown still
  // completes write into live memory.
  std::vector<std::unique_ptr<char[]>> buffers;
  asio::io_context io{1};
  // Records live as long as the wire and are used again.
  std::vector<std::unique_ptr<Socket>> sockets;
  std::vector<Socket*> spare;

  Socket* Take() {
    if (!spare.empty()) {
      Socket* s = spare.back();
      spare.pop_back();
      return s;
    }
    buffers.emplace_back(new char[kLargestDatagram]);
    sockets.push_back(std::make_unique<Socket>(io, buffers.back().get()));
    return sockets.back().get();
  }

  void Release(Socket* s) {
    s->closed = true;
    asio::error_code ignored;
    s->socket.close(ignored);
    if (!s->receiving) spare.push_back(s);
  }

  void Receive(Socket* s) {
    s->receiving = true;
    s->socket.async_receive_from(asio::buffer(s->buffer, kLargestDatagram), s->sender,
                                 [this, s](const asio::error_code& ec, size_t size) {
                                   s->receiving = false;
                                   if (s->closed) return spare.push_back(s);
                                   if (ec) return sink.Failure(s->tag, FailureOf(ec));
                                   Endpoint from;
                                   std::memcpy(&from.Storage, s->sender.data(), s->sender.size());
                                   from.Length = static_cast<socklen_t>(s->sender.size());
                                   if (!sink.Datagram(s->tag, s->buffer, size, from)) Receive(s);
                                 });
  }
};

Wire::Wire(Sink& sink) : state_(std::make_unique<State>(sink)) {}

Wire::~Wire() = default;

Socket* Wire::Open(void* tag, const Endpoint& to, const std::string& data, Outcome& outcome) {
  State& w = *state_;
  Udp::endpoint destination;
  if (static_cast<size_t>(to.Length) > destination.capacity()) {
    outcome = Outcome::Failed;
    return nullptr;
  }
  std::memcpy(destination.data(), &to.Storage, to.Length);
  destination.resize(to.Length);
  Socket* s = w.Take();
  s->closed = false;
  s->tag = tag;
  // The completion port needs no non-blocking switch.
  asio::error_code ec;
  s->socket.open(destination.protocol(), ec);
  if (!ec) s->socket.connect(destination, ec);
  if (!ec) s->socket.send(asio::buffer(data), 0, ec);
  if (ec) {
    // A refusal here is one that an earlier datagram to the same place left.
    outcome = FailureOf(ec);
    w.Release(s);
    return nullptr;
  }
  outcome = Outcome::Ok;
  w.Receive(s);
  return s;
}

void Wire::Close(Socket* socket) { state_->Release(socket); }

bool Wire::Wait(std::chrono::milliseconds maxWait) {
  State& w = *state_;
  // A context that ran out of work stops, and must be told to go on.
  if (w.io.stopped()) w.io.restart();
  // The poll takes every completion that is in: none is left behind. A
  // wait of no time is a poll alone, since run_one_for would run nothing.
  if (maxWait.count() <= 0 || w.io.run_one_for(maxWait) > 0) w.io.poll();
  return false;
}

}  // namespace platform::wire
