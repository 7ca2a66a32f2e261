// The GETs of one poll behind one interface: the walk submits each port's
// GET in poll order and takes its port state, whichever thread runs the GETs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The port state of a GET that got no usable answer in time.
inline constexpr char kNoAnswerState[] = "Error";
// Descriptors that the engine leaves to the rest of the process while the
// poll runs (database connections and their reconnects, the log and
// settings files, scrapes of the metrics endpoint).
inline constexpr int kDescriptorsBesideTheGets = 64;
// Why a poll ended when a GET could not be sent for a whole timeout.
inline constexpr char kShortOfDescriptors[] =
    "no descriptor free for a GET during a whole timeout (too many open files); the ports not "
    "polled keep their states";

// Each GET is a version 1 GET of one object identifier from the socket of its
// element, with the given community and the engine's timeout and retries;
// its result is the value text, or kNoAnswerState once every try went
// unanswered. Every call belongs to the walk's thread. Two engines serve it:
// with one GET at a time the datagram loop runs on the walk's thread while
// the walk waits; with more, on a thread of its own, so that the GETs'
// system calls go on beside the walk's work.
class GetEngine {
 public:
  virtual ~GetEngine() = default;
  // Fewer GETs submitted and not finished than the engine's limit.
  [[nodiscard]] virtual bool HasRoom() = 0;
  // A ticket for the GET's result; tickets count up from 0.
  [[nodiscard]] virtual size_t Submit(std::string oid, std::string community, std::string host) = 0;
  [[nodiscard]] virtual bool Ready(size_t ticket) = 0;
  // Returns once the ticket's result is in, or, when wantRoom, once room
  // comes free for another Submit, or at the latest after maxWait.
  virtual void WaitFor(size_t ticket, bool wantRoom, std::chrono::milliseconds maxWait) = 0;
  // The result; the ticket must be Ready. None when the GET was never sent:
  // the process had no descriptor for any GET during a whole timeout, and
  // every GET after it is unsent as well.
  [[nodiscard]] virtual std::optional<std::string> Take(size_t ticket) = 0;
};

// The engine of one poll: each GET waits timeoutMs and is sent again, under
// the same request-id, up to `retries` more times before it ends "Error",
// so a silent element costs (retries + 1) timeouts. At most `limit` GETs
// in flight (1 and below: one),
// and no more than the descriptors free now allow beside
// kDescriptorsBesideTheGets. A GET that finds no descriptor waits for one
// in flight to end and goes then. Its destructor drops GETs not yet
// answered; those under way end within their timeout.
std::unique_ptr<GetEngine> MakeGetEngine(int limit, int32_t timeoutMs, int retries);
