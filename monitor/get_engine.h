// The GETs of one poll behind one interface: the walk submits each port's
// GET in poll order and takes its port state, whatever runs the GETs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The port state of a GET that got no usable answer in time.
inline constexpr char kNoAnswerState[] = "Error";

// Each GET is a version 1 GET of one object identifier from a socket of its
// own, with the given community and the engine's timeout; its result is the
// value text or kNoAnswerState. Every call belongs to the walk's thread.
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
  // The result; the ticket must be Ready.
  [[nodiscard]] virtual std::string Take(size_t ticket) = 0;
};

// The engine of one poll: at most `limit` GETs in flight (1 and below: one).
// Its destructor drops GETs not yet answered; those under way end within
// their timeout.
std::unique_ptr<GetEngine> MakeGetEngine(int limit, int32_t timeoutMs);
