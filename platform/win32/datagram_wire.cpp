// The datagram loop's sockets on an I/O completion port, through standalone
// Asio: each socket's receive is handed to the system with a buffer of its own,
// and a wake is a completion posted to the port.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/common/datagram_wire.h"

namespace platform::wire {

namespace {

using Udp = asio::ip::udp;

// Large enough for any UDP datagram, so no answer is cut short.
constexpr size_t kLargestDatagram = 65536;

Outcome FailureOf(const asio::error_code& ec) {
  if (ec == asio::error::connection_refused || ec == asio::error::connection_reset)
    return Outcome::Refused;
  // A receive that waits on the completion port may be told the refusal in
  // the system's own codes rather than the sockets' ones.
  if (ec.category() == asio::system_category() &&
      (ec.value() == ERROR_CONNECTION_REFUSED || ec.value() == ERROR_PORT_UNREACHABLE))
    return Outcome::Refused;
  // The process's or the system's shortage, not the destination's fault.
  if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
      ec == asio::error::no_memory)
    return Outcome::NotSent;
  return Outcome::Failed;
}

}  // namespace

struct Socket {
  Socket(asio::io_context& io, char* b) : socket(io), buffer(b) {}
  Udp::socket socket;
  Udp::endpoint sender;
  char* buffer;
  void* tag = nullptr;
  bool closed = false;
  uint32_t use = 0;  // counts the closes, so that a record used again is known
  // A receive handed to the system and not yet completed: the record is not
  // used again before, since the system may still write into its buffer.
  bool receiving = false;
};

struct Wire::State {
  explicit State(Sink& s) : sink(s) {}
  ~State() {
    closing = true;
    busy.reset();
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
  // Set by the destructor: a wake that completes in it tells no one.
  bool closing = false;
  // Ahead of the context, so that receives the context's shutdown still
  // completes write into live memory.
  std::vector<std::unique_ptr<char[]>> buffers;
  asio::io_context io{1};
  // Keeps the context from stopping when no socket waits, so that a wait
  // with nothing open still sleeps until a wake or its time is up.
  asio::executor_work_guard<asio::io_context::executor_type> busy{io.get_executor()};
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
    ++s->use;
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
                                   // The datagram went out: a shortage now is no
                                   // reason to send it again.
                                   if (ec)
                                     return sink.Failure(s->tag, FailureOf(ec) == Outcome::Refused
                                                                     ? Outcome::Refused
                                                                     : Outcome::Failed);
                                   Endpoint from;
                                   std::memcpy(&from.Storage, s->sender.data(), s->sender.size());
                                   from.Length = static_cast<socklen_t>(s->sender.size());
                                   // The sink may close the socket, and a
                                   // Done open it again for another place.
                                   const uint32_t use = s->use;
                                   sink.Datagram(s->tag, s->buffer, size, from);
                                   if (!s->closed && s->use == use) Receive(s);
                                 });
  }
};

Wire::Wire(Sink& sink) : state_(std::make_unique<State>(sink)) {}

Wire::~Wire() = default;

Socket* Wire::Open(void* tag, const Endpoint& to, Outcome& outcome) {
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
  if (ec) {
    outcome = FailureOf(ec);
    w.Release(s);
    return nullptr;
  }
  outcome = Outcome::Ok;
  w.Receive(s);
  return s;
}

Outcome Wire::Send(Socket* socket, const std::string& data) {
  // The receive handed to the system stays: it takes the answer to any try.
  asio::error_code ec;
  socket->socket.send(asio::buffer(data), 0, ec);
  return ec ? FailureOf(ec) : Outcome::Ok;
}

void Wire::Close(Socket* socket) { state_->Release(socket); }

bool Wire::Wait(std::chrono::milliseconds maxWait) {
  State& w = *state_;
  // The poll takes every completion that is in: none is left behind. A
  // wait of no time is a poll alone, since run_one_for would run nothing.
  if (maxWait.count() <= 0 || w.io.run_one_for(maxWait) > 0) w.io.poll();
  return false;
}

void Wire::Wake() {
  State& w = *state_;
  // The post is the completion port's own wake (PostQueuedCompletionStatus).
  asio::post(w.io, [&w] {
    if (!w.closing) w.sink.Woken();
  });
}

}  // namespace platform::wire
