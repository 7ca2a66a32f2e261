// The system's side of the datagram loop, defined once per backend: each
// destination's socket and the one wait for all of them; the loop's rules
// (deadlines, which datagram ends an exchange) are in datagram_loop.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/common/socket_endpoint.h"

namespace platform::wire {

// How a socket's start went, or why it failed later.
enum class Outcome {
  Ok,
  Refused,  // the destination's system said no one listens there
  Failed,
  NotSent  // no descriptor or buffer to spare: nothing went out
};

// Told what happens to the open sockets, from within Wait only, each call
// with the tag the socket was opened with.
class Sink {
 public:
  // A datagram from `from`. The sink may close the socket meanwhile.
  virtual void Datagram(void* tag, const char* data, size_t size, const Endpoint& from) = 0;
  // The socket failed; the sink closes it.
  virtual void Failure(void* tag, Outcome why) = 0;
  // A Wake came through and was taken in: the Wait that tells it returns
  // after its batch, and the next Wake wakes again.
  virtual void Woken() = 0;

 protected:
  ~Sink() = default;
};

// One destination's socket; the wire owns it.
struct Socket;

class Wire {
 public:
  explicit Wire(Sink& sink);
  // Sockets still open close without a word to the sink.
  ~Wire();
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  // Opens a socket of to's family, connects it to `to` (so the system gives
  // it a fresh local port and drops other senders) and waits for what comes
  // to it. Null when that failed, with why in `outcome`.
  [[nodiscard]] Socket* Open(void* tag, const Endpoint& to, Outcome& outcome);
  // Sends data on an open socket: Ok, or why it did not go out.
  [[nodiscard]] Outcome Send(Socket* socket, const std::string& data);
  // Closes the socket: the sink hears nothing more about it.
  void Close(Socket* socket);
  // Waits up to maxWait for the sockets and tells the sink what came:
  // returns after the first batch of events, or after maxWait. True when
  // more may be waiting: the batch was as large as one wait takes, or a
  // socket held more datagrams than one event's reads take.
  [[nodiscard]] bool Wait(std::chrono::milliseconds maxWait);
  // The one call of any thread: the Wait under way, or else the next one,
  // returns after telling the sink Woken.
  void Wake();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::wire
