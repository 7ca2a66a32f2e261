// GETs on the datagram loop against scripted elements: what counts as an
// answer, what fails, and many GETs waiting at once on the test's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/datagram_loop.h"
#include "snmp/async_get.h"
#include "tests/snmp/peer_fixture.h"

namespace {

constexpr char kOid[] = "1.3.6.1.2.1.2.2.1.8.3";

struct Result {
  bool ok = false;
  std::string value;
};

// Runs the loop until every GET has its result, at most 30 s.
void RunUntilDone(platform::DatagramLoop& loop, const std::vector<std::optional<Result>>& results) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto done = [&] {
    for (const auto& r : results)
      if (!r) return false;
    return true;
  };
  while (!done() && std::chrono::steady_clock::now() < deadline)
    loop.RunFor(std::chrono::milliseconds(100));
}

Result GetOnce(const std::string& host, const std::string& port, int32_t timeoutMs,
               int retries = 0) {
  platform::DatagramLoop loop;
  std::vector<std::optional<Result>> results(1);
  StartGet(loop, kOid, "public", host, port, timeoutMs, retries,
           [&](GetEnd end, const std::string& value) {
             results[0] = Result{end == GetEnd::Answered, value};
           });
  EXPECT_FALSE(results[0]) << "the result comes from the loop, not from the start";
  RunUntilDone(loop, results);
  EXPECT_TRUE(results[0]) << "no result in 30 s";
  EXPECT_EQ(loop.Open(), 0u);
  return results[0].value_or(Result{});
}

TEST(AsyncGet, WhatCountsAsAnAnswer) {
  const struct Case {
    const char* mode;
    std::vector<std::string> extra;
    int32_t timeoutMs;
    bool ok;
  } cases[] = {
      {"reply", {}, 5000, true},
      // Strangers' datagrams ahead of the element's answer are passed over.
      {"third-party", {"--second", OtherTestAddress(""), "--foreign-count", "100"}, 5000, true},
      {"silent", {}, 300, false},
      {"reply", {"--delay-ms", "500"}, 100, false},
      // Datagrams that are no answer to this request are passed over too.
      {"garbage", {}, 300, false},
      {"other-id", {}, 300, false},
      {"other-pdu", {}, 300, false},
      // Only strangers answer: the wait runs out as if nobody had.
      {"other-port", {}, 300, false},
      {"other-address", {"--second", OtherTestAddress("")}, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScriptedPeer peer;
    std::vector<std::string> extra = c.extra;
    extra.insert(extra.end(), {"--value", "2"});
    ASSERT_TRUE(peer.Start(c.mode, extra));
    const Result result = GetOnce(peer.Address, peer.Port, c.timeoutMs);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.value, c.ok ? "2" : "");
  }
}

TEST(AsyncGet, AddressesThatCannotBeAsked) {
  // Nobody listens on the port: the element's system refuses at once, or
  // the wait runs out; either way no answer.
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Start("silent"));
  const std::string nobody = peer.Address;
  peer.Stop();
  EXPECT_FALSE(GetOnce(nobody, peer.Port, 2000).ok);
  EXPECT_FALSE(GetOnce("no-such-host.invalid", "161", 2000).ok);
}

TEST(AsyncGet, ManyGetsWaitAtOnceOnOneSocketPerElement) {
  ScriptedPeer answering, silent;
  ASSERT_TRUE(answering.Start("reply", {"--value", "1"}));
  ASSERT_TRUE(silent.Start("silent"));
  platform::DatagramLoop loop;
  constexpr int kEach = 50;
  std::vector<std::optional<Result>> results(2 * kEach);
  for (int i = 0; i < 2 * kEach; ++i) {
    const ScriptedPeer& peer = i % 2 ? silent : answering;
    StartGet(loop, kOid, "public", peer.Address, peer.Port, 1000, 0,
             [&results, i](GetEnd end, const std::string& value) {
               results[i] = Result{end == GetEnd::Answered, value};
             });
  }
  EXPECT_EQ(loop.Open(), 2u * kEach);
  RunUntilDone(loop, results);
  for (int i = 0; i < 2 * kEach; ++i) {
    ASSERT_TRUE(results[i]) << i;
    EXPECT_EQ(results[i]->ok, i % 2 == 0) << i;
  }
  // Each answer found its GET by its request-id among the 50 on the socket.
  const auto ports = answering.RequestPorts();
  ASSERT_EQ(ports.size(), static_cast<size_t>(kEach));
  EXPECT_EQ(std::count(ports.begin(), ports.end(), ports.front()), kEach);
  const auto ids = answering.RequestIds();
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), static_cast<size_t>(kEach));
}

// Each try is the same datagram on the same socket: one request-id and one
// client port however often it goes, and an answer to any try counts.
TEST(AsyncGet, RetriesSendTheSameRequestAgain) {
  const struct Case {
    const char* what;
    const char* mode;
    std::vector<std::string> extra;
    int32_t timeoutMs;
    int retries;
    bool ok;
    size_t requests;
  } cases[] = {
      {"the last try answered", "reply", {"--drop-first", "2"}, 200, 2, true, 3},
      {"every try lost", "reply", {"--drop-first", "2"}, 200, 1, false, 2},
      {"a silent element", "silent", {}, 150, 3, false, 4},
      // The first try's answer comes while the second try waits.
      {"a late answer to the first try", "reply", {"--delay-ms", "500"}, 300, 1, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Start(c.mode, c.extra));
    EXPECT_EQ(GetOnce(peer.Address, peer.Port, c.timeoutMs, c.retries).ok, c.ok);
    // The peer may tell of the last try just after the answer that ended it.
    std::vector<int> ports = peer.RequestPorts();
    for (int wait = 0; wait < 40 && ports.size() < c.requests; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ports = peer.RequestPorts();
    }
    ASSERT_EQ(ports.size(), c.requests);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), ports.front()), std::ssize(ports));
    const std::vector<int> ids = peer.RequestIds();
    if (!ids.empty()) {
      EXPECT_EQ(std::count(ids.begin(), ids.end(), ids.front()), std::ssize(ids));
    }
  }
}

TEST(AsyncGet, ALoopEndedEarlyDropsItsGets) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Start("silent"));
  bool called = false;
  {
    platform::DatagramLoop loop;
    StartGet(loop, kOid, "public", peer.Address, peer.Port, 5000, 0,
             [&](GetEnd, const std::string&) { called = true; });
    loop.RunFor(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(called);
}

}  // namespace
