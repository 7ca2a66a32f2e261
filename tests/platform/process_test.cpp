// Child processes against /bin/sh and /usr/bin/env: where output lands, the
// edited environment, exit and signal statuses, stopping a stubborn child.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "tests/common/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs real child processes through platform::ChildProcess and checks the files and statuses they
// leave. StartShell hands a script to /bin/sh with its output going into a TempFolder, Wait or
// Stop then collects the child, and ReadText reads the output back. Reading for an exact match has
// to come after Wait, because the child writes while the test runs. Where a test needs a child
// that is still alive but has reached a certain point, WaitForText polls its output file instead.
std::string ReadText(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// EXPECT_TRUE records the reason for a failed start, and the returned bool lets the caller stop
// its test with ASSERT_TRUE, which a function that returns a value cannot do itself.
bool StartShell(platform::ChildProcess& child, const std::string& script, const std::string& out,
                const std::string& err = "") {
  std::string error;
  const bool started = child.Start("/bin/sh", {"-c", script}, {}, out, err, error);
  EXPECT_TRUE(started) << error;
  return started;
}

// Until the child has written text to path (at most 10 s).
bool WaitForText(const std::string& path, const std::string& text) {
  // 1000 rounds of 10 ms. A file that does not exist yet reads as empty text, so an early look
  // just means another round.
  for (int i = 0; i < 1000; ++i) {
    if (ReadText(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ChildProcess, OutputFiles) {
  tresk_test::TempFolder folder;
  const std::string both = folder.File("both.txt"), out = folder.File("out.txt"),
                    err = folder.File("err.txt");
  const std::string script = "echo one; echo two >&2; echo three";
  int status = -1;

  platform::ChildProcess shared;
  ASSERT_TRUE(StartShell(shared, script, both, both));
  ASSERT_TRUE(shared.Wait(10000, status));
  // Two separate opens would each have an offset of their own: "two" would land at byte 0 over
  // "one", leaving "two\nthree\n".
  EXPECT_EQ(ReadText(both), "one\ntwo\nthree\n") << "one open file, nothing overwritten";
  const fs::perms others = fs::perms::group_all | fs::perms::others_all;
  EXPECT_EQ(fs::status(both).permissions() & others, fs::perms::none);

  platform::ChildProcess apart;
  ASSERT_TRUE(StartShell(apart, script, out, err));
  ASSERT_TRUE(apart.Wait(10000, status));
  EXPECT_EQ(ReadText(out), "one\nthree\n");
  EXPECT_EQ(ReadText(err), "two\n");
}

TEST(ChildProcess, EnvironmentIsEditedAndInputIsEmpty) {
  tresk_test::TempFolder folder;
  const std::string out = folder.File("env.txt");
  platform::ChildProcess child;
  std::string error;
  // NAME=value adds or replaces a variable, and a leading "-" as in "-PATH" removes one. The
  // program is given by its full path, so it needs no PATH to be found.
  ASSERT_TRUE(child.Start("/usr/bin/env", {},
                          {"TRESK_CHILD_SECRET=one", "HOME=/elsewhere", "-PATH"}, out, out, error))
      << error;
  int status = -1;
  ASSERT_TRUE(child.Wait(10000, status));
  EXPECT_EQ(status, 0);
  // The newline put in front lets the first variable match "\nNAME=" too, and keeps a name that
  // merely ends in HOME from matching.
  std::string env = "\n";
  env += ReadText(out);
  EXPECT_NE(env.find("\nTRESK_CHILD_SECRET=one\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nHOME=/elsewhere\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("\nHOME="), env.rfind("\nHOME=")) << "replaced, not added twice";
  EXPECT_EQ(env.find("\nPATH="), std::string::npos) << env;

  platform::ChildProcess reader;
  // With empty input the read meets the end at once and the shell takes the else branch. The same
  // output file is used again, so the exact match also shows that the earlier text was dropped.
  ASSERT_TRUE(StartShell(reader, "if read line; then echo got; else echo none; fi", out));
  ASSERT_TRUE(reader.Wait(10000, status));
  EXPECT_EQ(ReadText(out), "none\n");
}

TEST(ChildProcess, ExitStatuses) {
  tresk_test::TempFolder folder;
  // A child ended by a signal reports 128 plus its number, as shells do: SIGTERM is 15, giving
  // 143, and SIGKILL is 9, giving 137. "$$" is the shell's own id, so the script kills the very
  // child being waited for.
  const struct {
    const char* script;
    int status;
  } cases[] = {{"exit 0", 0},
               {"exit 3", 3},
               {"kill -TERM $$", 128 + SIGTERM},
               {"kill -KILL $$", 128 + SIGKILL}};
  for (const auto& c : cases) {
    platform::ChildProcess child;
    ASSERT_TRUE(StartShell(child, c.script, folder.File("out.txt")));
    int status = -1;
    ASSERT_TRUE(child.Wait(10000, status)) << c.script;
    EXPECT_EQ(status, c.status) << c.script;
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(child.Wait(0, status)) << "nothing left to wait for";
  }
}

TEST(ChildProcess, Stop) {
  tresk_test::TempFolder folder;
  const std::string out = folder.File("out.txt");
  platform::ChildProcess child;
  EXPECT_EQ(child.Stop(), -1) << "nothing started";

  // exec lets sleep take over the shell's process id, so Stop signals sleep itself and not a shell
  // in front of it.
  ASSERT_TRUE(StartShell(child, "echo ready; exec sleep 30", out));
  int status = -1;
  EXPECT_FALSE(child.Wait(0, status));
  EXPECT_TRUE(child.Running());
  ASSERT_TRUE(WaitForText(out, "ready"));
  EXPECT_EQ(child.Stop(), 128 + SIGTERM);
  EXPECT_FALSE(child.Running());

  // An ignored signal stays ignored across exec: only the kill ends it.
  ASSERT_TRUE(StartShell(child, "trap '' TERM; echo ready; exec sleep 30", out));
  // "ready" is printed after the trap is set. A Stop before that point could end the shell by
  // SIGTERM and give 143 where 137 is expected.
  ASSERT_TRUE(WaitForText(out, "ready"));
  EXPECT_EQ(child.Stop(200), 128 + SIGKILL);
  EXPECT_FALSE(child.Running());
}

TEST(ChildProcess, StartFailures) {
  tresk_test::TempFolder folder;
  const std::string out = folder.File("out.txt");
  platform::ChildProcess child;
  std::string error;
  EXPECT_FALSE(child.Start(folder.File("missing"), {}, {}, out, out, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(child.Running());

  error.clear();
  EXPECT_FALSE(child.Start("/bin/sh", {"-c", "exit 0"}, {}, folder.File("no/such/folder/out.txt"),
                           "", error));
  EXPECT_FALSE(error.empty());

  ASSERT_TRUE(StartShell(child, "exec sleep 30", out));
  error.clear();
  EXPECT_FALSE(child.Start("/bin/sh", {"-c", "exit 0"}, {}, out, out, error))
      << "the first child would be lost";
  EXPECT_FALSE(error.empty());
  // 143 can only come from the sleeping child; the refused "exit 0" would have given 0.
  EXPECT_EQ(child.Stop(), 128 + SIGTERM) << "still the first child";
}

TEST(ChildProcess, ChildCollectedElsewhereIsForgotten) {
  // With SIGCHLD ignored the system reaps the child itself; its id may then
  // be reused, so the child must not be signalled again.
  auto previous = std::signal(SIGCHLD, SIG_IGN);
  tresk_test::TempFolder folder;
  platform::ChildProcess child;
  ASSERT_TRUE(StartShell(child, "exit 5", folder.File("out.txt")));
  int status = 0;
  EXPECT_TRUE(child.Wait(10000, status));
  // The real status 5 went with the reaped child, so Wait still reports the end but gives -1.
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(child.Running());
  // The signal setting belongs to the whole process; left ignored, it would cost later tests their
  // exit statuses.
  std::signal(SIGCHLD, previous);
}

}  // namespace
