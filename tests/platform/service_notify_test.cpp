// The notify socket's sender against a manager that stops reading: the send
// never waits, a full queue drops the message, and room lets the next through.
#include "platform/service_notify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

TEST(SendNotify, AFullQueueDropsTheMessageWithoutWaiting) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tresk-notify-" + std::to_string(std::random_device{}())))
                               .string();
  platform::NotifyListener manager;
  std::string error;
  ASSERT_TRUE(manager.Open(path, error)) << error;
  // The system's queue holds a few datagrams (10 by default): far fewer than
  // this, so the loop ends with a full queue, unless a send waited instead.
  platform::NotifyOutcome outcome = platform::NotifyOutcome::Sent;
  int sent = 0;
  for (; sent < 10000 && outcome == platform::NotifyOutcome::Sent; ++sent)
    outcome = platform::SendNotify(path, "WATCHDOG=1", error);
  EXPECT_EQ(outcome, platform::NotifyOutcome::QueueFull) << error;
  EXPECT_GT(sent, 1);
  EXPECT_EQ(platform::SendNotify(path, "STATUS=dropped", error),
            platform::NotifyOutcome::QueueFull);

  ASSERT_EQ(manager.Receive(1000), "WATCHDOG=1");
  EXPECT_EQ(platform::SendNotify(path, "STATUS=next", error), platform::NotifyOutcome::Sent);

  EXPECT_EQ(platform::SendNotify(path + "-none", "WATCHDOG=1", error),
            platform::NotifyOutcome::Failed);
  EXPECT_FALSE(error.empty());
}

}  // namespace
