// Many UDP request-and-answer exchanges at once, on one socket per
// destination connected to it, all waiting through one event loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// How an exchange ended.
enum class ExchangeEnd {
  Answered,  // the accept call took a datagram
  Timeout,   // no datagram was taken in time
  Refused,   // the destination's system said no one listens there
  Failed,    // the address did not resolve, or the socket or the send failed
  // Nothing went out because this process or its system had no descriptor
  // or buffer to spare (too many open files, no buffer space): the
  // destination is not at fault, and a later try may go out.
  NotSent
};

// The loop runs on the thread that calls RunFor, and on no other: every call
// but Wake, and every callback, belongs to that thread.
class DatagramLoop {
 public:
  // Called with each datagram from the destination's address and port;
  // true ends the exchange as answered, false waits on for another. The
  // exchanges with one destination share its socket: a datagram is offered
  // to those open in the order they started, until one takes it.
  using Accept = std::function<bool(const std::string& datagram)>;
  // Called once when the exchange ends, from within RunFor.
  using Done = std::function<void(ExchangeEnd end)>;

  DatagramLoop();
  // Exchanges still open end at once without their Done.
  ~DatagramLoop();
  DatagramLoop(const DatagramLoop&) = delete;
  DatagramLoop& operator=(const DatagramLoop&) = delete;

  // Sends the datagram from the socket of host and port, and waits up to
  // timeoutMs from now for a datagram that accept takes. The first exchange
  // with a destination resolves host (a name waits for the resolver) and
  // opens a socket of the address's family connected to it (so the system
  // gives it a fresh local port); later ones use it while any of them is
  // open, and the last few destinations keep theirs a while after; the
  // loop's end closes them all, so no datagram outlives its loop. Datagrams
  // from any other address or port are dropped. A refusal from the
  // destination's system ends every exchange on its socket as Refused. With retries, each deadline
  // that passes with none taken sends the same datagram again on the same socket, up to `retries`
  // more times, and waits timeoutMs again: a datagram that answers any of
  // the tries ends the exchange, so a late answer to an earlier one counts.
  // Done runs from a later RunFor, never from here; a timeout's Done may
  // come a few milliseconds past the last deadline, with those of other
  // exchanges that ran out in the meantime.
  void Start(const std::string& host, const std::string& port, const std::string& datagram,
             int32_t timeoutMs, int retries, Accept accept, Done done);
  // Runs whatever is ready, waiting at most maxWait for something to be:
  // returns after the first batch of events, or after maxWait.
  void RunFor(std::chrono::milliseconds maxWait);
  // May be called from any thread: the RunFor under way returns without
  // waiting further, or, when none is, the next one does. Wakes that come
  // before a RunFor has returned for one are taken as one.
  void Wake();
  // Exchanges started and not yet ended.
  [[nodiscard]] size_t Open() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
