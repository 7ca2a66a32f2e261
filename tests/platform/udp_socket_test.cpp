// The UDP socket's receive rules on this system's backend: which datagrams a
// receive from the destination drops, and that drops keep the wait bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp_socket.h"

namespace {

struct Sent {
  bool FromDestination;
  std::string Text;
};

// Each case sends its datagrams before the asker starts to receive, then checks which one is taken
// and how the others are counted.
TEST(UdpSocket, ReceiveFromDestinationDropsStrangersAndRefusedDatagrams) {
  struct Case {
    const char* Name;
    std::vector<Sent> Datagrams;
    std::string Taken;  // empty: the wait runs out
    // Dropped counts datagrams from another sender, Refused those from the destination that the
    // predicate turns down.
    int Dropped, Refused;
  };
  for (const auto& c :
       std::vector<Case>{{"the answer", {{true, "answer"}}, "answer", 0, 0},
                         {"stranger first", {{false, "answer"}, {true, "answer"}}, "answer", 1, 0},
                         {"stale reply first", {{true, "stale"}, {true, "answer"}}, "answer", 0, 1},
                         {"only strays", {{false, "answer"}, {true, "stale"}}, "", 1, 1}}) {
    platform::UdpSocket asker, element, stranger;
    // Port 0 lets the system choose a free port, which LocalPort then gives to the asker.
    ASSERT_TRUE(element.Bind("127.0.0.1", "0"));
    ASSERT_TRUE(asker.SetDestination("127.0.0.1", std::to_string(element.LocalPort())));
    // The asker is never bound explicitly. Its port is read only after this question has reached
    // the element, when it surely has one.
    ASSERT_TRUE(asker.Send("question"));
    ASSERT_EQ(element.Receive(2000), "question");
    const std::string askerPort = std::to_string(asker.LocalPort());
    ASSERT_TRUE(element.SetDestination("127.0.0.1", askerPort));
    // Same address as the element but a different source port, so only the port tells the two
    // senders apart.
    ASSERT_TRUE(stranger.SetDestination("127.0.0.1", askerPort));
    for (const Sent& d : c.Datagrams)
      ASSERT_TRUE((d.FromDestination ? element : stranger).Send(d.Text));
    // Lets the datagrams queue up first, so the receive meets them in the order sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto start = std::chrono::steady_clock::now();
    const std::string got = asker.ReceiveFromDestination(
        300, [](const std::string& Datagram) { return Datagram == "answer"; });
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    EXPECT_EQ(got, c.Taken) << c.Name;
    EXPECT_EQ(asker.DroppedDatagrams(), c.Dropped) << c.Name;
    EXPECT_EQ(asker.RefusedDatagrams(), c.Refused) << c.Name;
    if (c.Taken.empty()) {
      EXPECT_EQ(asker.Failure(), platform::SocketFailure::Timeout) << c.Name;
      // Half of the 300 ms wait, as a margin. The strays are already queued, so a receive that
      // gave up at one of them would return almost at once.
      EXPECT_GE(millis, 150) << c.Name << ": a dropped datagram ended the wait";
    } else {
      EXPECT_EQ(asker.LastError(), 0) << c.Name;
      // The answer's sender is the one remembered, even when a stranger's datagram came before it.
      EXPECT_EQ(asker.RemotePort(), element.LocalPort()) << c.Name;
    }
  }
}

}  // namespace
