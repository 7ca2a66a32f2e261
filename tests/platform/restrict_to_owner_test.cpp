// Taking the rights of group and others off a file: which mode bits stay,
// whether it says it changed anything, and a missing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fs.h"
#include "tests/common/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Gives one file a series of modes, calls RestrictToOwner and compares the mode and the flag it
// sets. The mode left is the old one without its last two octal digits, so 0755 becomes 0700. The
// flag is true only where bits were taken away: 0600 and 0400 stay as they are and report false.
TEST(RestrictToOwner, KeepsOnlyTheOwnersBits) {
  struct Case {
    fs::perms before, after;
    bool restricted;
  } cases[] = {
      {fs::perms(0644), fs::perms(0600), true},  {fs::perms(0660), fs::perms(0600), true},
      {fs::perms(0604), fs::perms(0600), true},  {fs::perms(0755), fs::perms(0700), true},
      {fs::perms(0600), fs::perms(0600), false}, {fs::perms(0400), fs::perms(0400), false},
  };
  tresk_test::TempFolder folder;
  const std::string file = folder.File("config.ini");
  std::ofstream(file) << "[DBCONF]\n";
  for (const Case& c : cases) {
    fs::permissions(file, c.before);
    // Starts as the opposite of the expected answer, so a call that never sets it fails the row.
    bool restricted = !c.restricted;
    std::string error;
    EXPECT_TRUE(platform::RestrictToOwner(file, restricted, error)) << error;
    EXPECT_EQ(restricted, c.restricted) << static_cast<int>(c.before);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, c.after)
        << static_cast<int>(c.before);
  }

  bool restricted = true;
  std::string error;
  // A missing file counts as success with nothing restricted, and it must not be created.
  EXPECT_TRUE(platform::RestrictToOwner(folder.File("missing.ini"), restricted, error));
  EXPECT_FALSE(restricted);
  EXPECT_FALSE(fs::exists(folder.File("missing.ini")));
}

}  // namespace
