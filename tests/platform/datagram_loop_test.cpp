// The datagram loop on this system's backend against peers of the test's own:
// which datagram ends an exchange, deadlines, failures, a Done that starts
// more, and wakes from other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/datagram_loop.h"
#include "platform/udp_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::ExchangeEnd;

// What one exchange saw: the datagrams offered to its accept call, and how
// it ended.
struct Seen {
  std::vector<std::string> offered;
  std::optional<ExchangeEnd> end;
};

// Starts an exchange that takes only the datagram "answer".
void StartAsking(platform::DatagramLoop& loop, const std::string& host, const std::string& port,
                 int32_t timeoutMs, Seen& seen) {
  loop.Start(
      host, port, "question", timeoutMs, 0,
      [&seen](const std::string& datagram) {
        seen.offered.push_back(datagram);
        return datagram == "answer";
      },
      [&seen](ExchangeEnd end) { seen.end = end; });
}

// Runs the loop until every exchange has ended, at most 10 s.
void RunUntilEnded(platform::DatagramLoop& loop, const std::vector<Seen*>& all) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  auto ended = [&] {
    for (const Seen* s : all)
      if (!s->end) return false;
    return true;
  };
  while (!ended() && Clock::now() < deadline) loop.RunFor(std::chrono::milliseconds(100));
}

// A peer on loopback that the exchanges ask.
struct Element {
  platform::UdpSocket socket;
  std::string port;
  Element() {
    EXPECT_TRUE(socket.Bind("127.0.0.1", "0"));
    port = std::to_string(socket.LocalPort());
  }
  // The question of the next exchange; the answers go back to its port.
  std::string TakeQuestion(std::string& askerPort) {
    const std::string question = socket.Receive(2000);
    askerPort = std::to_string(socket.RemotePort());
    return question;
  }
};

TEST(DatagramLoop, OnlyTheAcceptedDatagramOfTheDestinationEndsTheExchange) {
  struct Sent {
    bool fromElement;
    std::string text;
  };
  const struct Case {
    const char* name;
    std::vector<Sent> sent;
    ExchangeEnd end;
    std::vector<std::string> offered;
  } cases[] = {
      {"the answer", {{true, "answer"}}, ExchangeEnd::Answered, {"answer"}},
      {"a refused datagram first",
       {{true, "stale"}, {true, "answer"}},
       ExchangeEnd::Answered,
       {"stale", "answer"}},
      // Another sender's datagram is never offered, whatever it holds.
      {"a stranger first",
       {{false, "answer"}, {true, "answer"}},
       ExchangeEnd::Answered,
       {"answer"}},
      {"only strays", {{false, "answer"}, {true, "stale"}}, ExchangeEnd::Timeout, {"stale"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Element element;
    platform::UdpSocket stranger;
    platform::DatagramLoop loop;
    Seen seen;
    StartAsking(loop, "127.0.0.1", element.port, 500, seen);
    EXPECT_EQ(loop.Open(), 1u);
    std::string askerPort;
    ASSERT_EQ(element.TakeQuestion(askerPort), "question");
    ASSERT_TRUE(element.socket.SetDestination("127.0.0.1", askerPort));
    ASSERT_TRUE(stranger.SetDestination("127.0.0.1", askerPort));
    for (const Sent& s : c.sent)
      ASSERT_TRUE((s.fromElement ? element.socket : stranger).Send(s.text));
    RunUntilEnded(loop, {&seen});
    EXPECT_EQ(seen.end, c.end);
    EXPECT_EQ(seen.offered, c.offered);
    EXPECT_EQ(loop.Open(), 0u);
  }
}

TEST(DatagramLoop, TimeoutsEndInDeadlineOrderNeverEarly) {
  Element silent;
  platform::DatagramLoop loop;
  // Started longest first, so that each later one must go ahead of the others.
  const int32_t timeouts[] = {600, 400, 200};
  Seen seen[3];
  std::vector<int> order;
  std::vector<Clock::duration> took(3);
  const auto start = Clock::now();
  for (int i = 0; i < 3; ++i)
    loop.Start(
        "127.0.0.1", silent.port, "question", timeouts[i], 0,
        [](const std::string&) { return true; },
        [&, i](ExchangeEnd end) {
          seen[i].end = end;
          took[i] = Clock::now() - start;
          order.push_back(i);
        });
  RunUntilEnded(loop, {&seen[0], &seen[1], &seen[2]});
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].end, ExchangeEnd::Timeout) << i;
    EXPECT_GE(took[i], std::chrono::milliseconds(timeouts[i])) << i;
  }
}

TEST(DatagramLoop, AnswersThatCameInTimeCountWhenTheLoopRunsLate) {
  // More sockets with answers than one wait of the system takes, several
  // answers on each, all in before their deadline, while the caller runs no
  // loop (busy with its database, say).
  constexpr int kElements = 300;
  constexpr int kEach = 20;
  std::vector<std::unique_ptr<Element>> elements;
  for (int i = 0; i < kElements; ++i) elements.push_back(std::make_unique<Element>());
  platform::DatagramLoop loop;
  std::vector<Seen> seen(kElements * kEach);
  for (int i = 0; i < kElements * kEach; ++i) {
    Element& element = *elements[i % kElements];
    StartAsking(loop, "127.0.0.1", element.port, 300, seen[i]);
    std::string askerPort;
    ASSERT_EQ(element.TakeQuestion(askerPort), "question");
    ASSERT_TRUE(element.socket.SetDestination("127.0.0.1", askerPort));
    ASSERT_TRUE(element.socket.Send("answer"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  loop.RunFor(std::chrono::milliseconds(0));
  int answered = 0;
  for (const Seen& s : seen) answered += s.end == ExchangeEnd::Answered ? 1 : 0;
  EXPECT_EQ(answered, kElements * kEach);
  EXPECT_EQ(loop.Open(), 0u);
}

// At each deadline the same datagram goes again from the same socket, so
// that an answer to any try finds the exchange; only the last deadline ends it.
TEST(DatagramLoop, RetriesSendTheSameDatagramFromTheSameSocket) {
  const struct Case {
    const char* name;
    int retries;
    bool answerLastTry;
    ExchangeEnd end;
  } cases[] = {
      {"answered at the last try", 2, true, ExchangeEnd::Answered},
      {"no try answered", 2, false, ExchangeEnd::Timeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Element element;
    platform::DatagramLoop loop;
    Seen seen;
    std::vector<std::string> questions, askerPorts;
    std::thread peer([&] {
      // One more wait than tries: a try past the last would show up here.
      for (int i = 0; i <= c.retries + 1; ++i) {
        std::string askerPort;
        const std::string question = element.TakeQuestion(askerPort);
        if (question.empty()) break;
        questions.push_back(question);
        askerPorts.push_back(askerPort);
        if (c.answerLastTry && i == c.retries) {
          EXPECT_TRUE(element.socket.SetDestination("127.0.0.1", askerPort));
          EXPECT_TRUE(element.socket.Send("answer"));
        }
      }
    });
    loop.Start(
        "127.0.0.1", element.port, "question", 400, c.retries,
        [&seen](const std::string& datagram) {
          seen.offered.push_back(datagram);
          return datagram == "answer";
        },
        [&seen](ExchangeEnd end) { seen.end = end; });
    RunUntilEnded(loop, {&seen});
    peer.join();
    EXPECT_EQ(seen.end, c.end);
    EXPECT_EQ(questions, std::vector<std::string>(c.retries + 1, "question"));
    ASSERT_FALSE(askerPorts.empty());
    EXPECT_EQ(askerPorts, std::vector<std::string>(askerPorts.size(), askerPorts.front()));
    EXPECT_EQ(loop.Open(), 0u);
  }
}

// Exchanges with one destination share its socket: each datagram goes to
// the open exchange that takes it, whatever the order of the answers, and
// one that none takes (a late answer to an exchange already ended) is dropped.
TEST(DatagramLoop, ExchangesWithOneDestinationShareItsSocket) {
  Element element;
  platform::DatagramLoop loop;
  Seen first, second, late;
  auto start = [&](const std::string& question, int32_t timeoutMs, Seen& seen) {
    loop.Start(
        "127.0.0.1", element.port, question, timeoutMs, 0,
        [&seen, question](const std::string& datagram) {
          seen.offered.push_back(datagram);
          return datagram == "answer to " + question;
        },
        [&seen](ExchangeEnd end) { seen.end = end; });
  };
  start("late", 100, late);
  RunUntilEnded(loop, {&late});
  ASSERT_EQ(late.end, ExchangeEnd::Timeout);
  start("first", 5000, first);
  start("second", 5000, second);
  std::string ports[3];
  for (const std::string expected : {"late", "first", "second"}) {
    std::string askerPort;
    EXPECT_EQ(element.TakeQuestion(askerPort), expected);
    ports[expected == "late" ? 0 : expected == "first" ? 1 : 2] = askerPort;
  }
  EXPECT_EQ(ports[1], ports[0]);
  EXPECT_EQ(ports[2], ports[0]);
  ASSERT_TRUE(element.socket.SetDestination("127.0.0.1", ports[0]));
  for (const char* answer : {"answer to late", "answer to second", "answer to first"})
    ASSERT_TRUE(element.socket.Send(answer));
  RunUntilEnded(loop, {&first, &second});
  EXPECT_EQ(first.end, ExchangeEnd::Answered);
  EXPECT_EQ(second.end, ExchangeEnd::Answered);
  // Offered in the order the exchanges started, until one took it.
  EXPECT_EQ(first.offered,
            (std::vector<std::string>{"answer to late", "answer to second", "answer to first"}));
  EXPECT_EQ(second.offered, (std::vector<std::string>{"answer to late", "answer to second"}));
  EXPECT_EQ(late.offered, std::vector<std::string>{});
  EXPECT_EQ(loop.Open(), 0u);
}

TEST(DatagramLoop, ARefusalEndsEveryExchangeOnTheSocket) {
  std::optional<Element> element(std::in_place);
  const std::string port = element->port;
  platform::DatagramLoop loop;
  Seen a, b, c;
  StartAsking(loop, "127.0.0.1", port, 5000, a);
  StartAsking(loop, "127.0.0.1", port, 5000, b);
  std::string askerPort;
  ASSERT_EQ(element->TakeQuestion(askerPort), "question");
  ASSERT_EQ(element->TakeQuestion(askerPort), "question");
  // Nobody listens any more: the next datagram draws the system's refusal.
  element.reset();
  StartAsking(loop, "127.0.0.1", port, 5000, c);
  RunUntilEnded(loop, {&a, &b, &c});
  EXPECT_EQ(a.end, ExchangeEnd::Refused);
  EXPECT_EQ(b.end, ExchangeEnd::Refused);
  EXPECT_EQ(c.end, ExchangeEnd::Refused);
  EXPECT_EQ(loop.Open(), 0u);
}

TEST(DatagramLoop, FailuresEndTheExchangeFromTheLoopNeverFromStart) {
  // A port that nobody listens on any more: the system refuses at once.
  std::string closedPort;
  {
    Element gone;
    closedPort = gone.port;
  }
  const struct Case {
    const char* name;
    std::string host, port;
    std::vector<ExchangeEnd> ends;  // any of them
  } cases[] = {
      {"name that does not resolve", "no-such-host.invalid", "161", {ExchangeEnd::Failed}},
      {"nobody listens", "127.0.0.1", closedPort, {ExchangeEnd::Refused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DatagramLoop loop;
    Seen seen;
    StartAsking(loop, c.host, c.port, 1000, seen);
    EXPECT_FALSE(seen.end) << "ended inside Start";
    EXPECT_EQ(loop.Open(), 1u);
    RunUntilEnded(loop, {&seen});
    ASSERT_TRUE(seen.end);
    EXPECT_NE(std::find(c.ends.begin(), c.ends.end(), *seen.end), c.ends.end())
        << static_cast<int>(*seen.end);
    EXPECT_TRUE(seen.offered.empty());
    EXPECT_EQ(loop.Open(), 0u);
  }
}

TEST(DatagramLoop, ADoneMayStartTheNextExchange) {
  // The next one starts as the first times out, while the first one's
  // receive may still be with the system.
  Element silent, answering;
  platform::DatagramLoop loop;
  Seen first, next;
  loop.Start(
      "127.0.0.1", silent.port, "question", 100, 0, [](const std::string&) { return true; },
      [&](ExchangeEnd end) {
        first.end = end;
        StartAsking(loop, "127.0.0.1", answering.port, 5000, next);
      });
  RunUntilEnded(loop, {&first});
  ASSERT_EQ(first.end, ExchangeEnd::Timeout);
  EXPECT_EQ(loop.Open(), 1u);
  std::string askerPort;
  ASSERT_EQ(answering.TakeQuestion(askerPort), "question");
  ASSERT_TRUE(answering.socket.SetDestination("127.0.0.1", askerPort));
  ASSERT_TRUE(answering.socket.Send("answer"));
  RunUntilEnded(loop, {&next});
  EXPECT_EQ(next.end, ExchangeEnd::Answered);
  EXPECT_EQ(loop.Open(), 0u);
}

// A wait cut short by a wake leaves the exchanges as they were: the one
// open here would end only after the test's time is up, so a RunFor that
// returns with it still open returned for the wake. A lost wake hangs the
// test until its timeout.
TEST(DatagramLoop, AWakeEndsTheWaitAndNothingElse) {
  constexpr std::chrono::hours kForever{1};
  const struct Case {
    const char* name;
    bool fromOtherThread;
    bool exchangeOpen;
  } cases[] = {
      {"a wake before the wait, nothing open", false, false},
      {"a wake before the wait, an exchange open", false, true},
      {"a wake during the wait, nothing open", true, false},
      {"a wake during the wait, an exchange open", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Element silent;
    platform::DatagramLoop loop;
    Seen seen;
    if (c.exchangeOpen) StartAsking(loop, "127.0.0.1", silent.port, 3'600'000, seen);
    // The first round sends; a wake is what ends the second.
    loop.RunFor(std::chrono::milliseconds(0));
    if (c.fromOtherThread) {
      std::thread waker([&loop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loop.Wake();
      });
      loop.RunFor(kForever);
      waker.join();
    } else {
      loop.Wake();
      loop.RunFor(kForever);
    }
    EXPECT_FALSE(seen.end);
    EXPECT_EQ(loop.Open(), c.exchangeOpen ? 1u : 0u);
    // The wake was taken: an answer still ends the exchange.
    if (!c.exchangeOpen) continue;
    std::string askerPort;
    ASSERT_EQ(silent.TakeQuestion(askerPort), "question");
    ASSERT_TRUE(silent.socket.SetDestination("127.0.0.1", askerPort));
    ASSERT_TRUE(silent.socket.Send("answer"));
    RunUntilEnded(loop, {&seen});
    EXPECT_EQ(seen.end, ExchangeEnd::Answered);
  }
}

TEST(DatagramLoop, NoWakeIsLostBetweenRounds) {
  // Another thread hands work over one item at a time, each with a wake,
  // while the loop's thread sleeps as long as it may between rounds: every
  // item must be seen, however the wakes fall between the rounds.
  constexpr int kItems = 20000;
  platform::DatagramLoop loop;
  std::mutex mutex;
  int handed = 0;
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) {
      {
        const std::lock_guard lock(mutex);
        ++handed;
      }
      loop.Wake();
      if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int seen = 0;
  while (seen < kItems) {
    loop.RunFor(std::chrono::hours(1));
    const std::lock_guard lock(mutex);
    seen = handed;
  }
  producer.join();
  EXPECT_EQ(seen, kItems);
}

}  // namespace
