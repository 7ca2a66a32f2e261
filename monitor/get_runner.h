// The loop's side of the poll's GET engine: starts the GETs on one datagram
// loop and holds back those that found no descriptor until one comes free.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/datagram_loop.h"

struct GetRequest {
  size_t ticket = 0;
  std::string oid, community, host;
};

// A GET's end: its port state, or none when it was never sent.
struct GetFinished {
  size_t ticket = 0;
  std::optional<std::string> state;
};

// Every call but Wake belongs to the thread that runs the loop.
class GetRunner {
 public:
  // Each GET waits timeoutMs for its answer, and is sent again up to
  // `retries` more times before it ends unanswered.
  GetRunner(int32_t timeoutMs, int retries) : timeoutMs_(timeoutMs), retries_(retries) {}

  // To be sent by the next Send or Run.
  void Queue(GetRequest request) { queue_.push_back(std::move(request)); }
  // Sends the queued GETs. After a try that found no descriptor it tries one
  // only, and that once a GET in flight has ended or a short pause has
  // passed: a shortage is waited out rather than reported as elements that
  // do not answer. Once none could be sent for a whole timeout, every GET
  // queued then or later ends unsent.
  void Send();
  // Send, then the loop for up to maxWait (less when a try is due): returns
  // after the first batch of events, a wake, or maxWait.
  void Run(std::chrono::milliseconds maxWait);
  // The GETs that ended since the caller last cleared it, in order of ending.
  std::vector<GetFinished>& Ended() { return ended_; }
  // Makes the Run under way, or the next one, return: any thread may call it.
  void Wake() { loop_.Wake(); }
  [[nodiscard]] size_t InFlight() const { return loop_.Open(); }

 private:
  using Clock = std::chrono::steady_clock;

  void Start(GetRequest request);
  // After the loop has told the ends of the tries since the last round.
  void Settle();

  const int32_t timeoutMs_;
  const int retries_;
  platform::DatagramLoop loop_;
  std::deque<GetRequest> queue_;
  std::vector<GetFinished> ended_;
  // GETs tried since the last round of the loop, and those of them that
  // came back for want of a descriptor, in the order they were tried.
  size_t tried_ = 0;
  std::vector<GetRequest> notSent_;
  // Since the first try that found no descriptor after the last GET that
  // went out; while set, tries go one at a time.
  std::optional<Clock::time_point> shortSince_;
  // No try until a GET in flight ends or this time comes.
  std::optional<Clock::time_point> holdUntil_;
  bool gaveUp_ = false;
};
