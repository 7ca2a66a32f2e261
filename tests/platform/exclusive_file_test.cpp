// Exclusive use of a file: a second opener that asks for it fails while the
// first holds the file, and appends land at the end.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/common/temp_folder.h"

namespace {

TEST(ExclusiveFile, SecondOpenerFailsUntilTheFirstCloses) {
  tresk_test::TempFolder folder;
  const std::string name = folder.File("held.log");
  std::string error;
  platform::ExclusiveFile first, second;
  ASSERT_TRUE(first.Open(name, error)) << error;
  EXPECT_FALSE(second.Open(name, error));
  // Windows words the reason in its own way ("Sharing violation").
  if (platform::PathSeparator() == '/') {
    EXPECT_EQ(error, "Resource temporarily unavailable");
  }
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  EXPECT_TRUE(second.Open(name, error)) << error;
}

TEST(ExclusiveFile, AppendsAtTheEndWithoutTruncating) {
  tresk_test::TempFolder folder;
  const std::string name = folder.File("a.log");
  std::ofstream(name, std::ios::binary) << "old\r\n";
  std::string error;
  for (const char* line : {"one\r\n", "two\r\n"}) {
    platform::ExclusiveFile file;
    ASSERT_TRUE(file.Open(name, error)) << error;
    ASSERT_TRUE(file.Append(line, error)) << error;
  }
  std::stringstream text;
  text << std::ifstream(name, std::ios::binary).rdbuf();
  EXPECT_EQ(text.str(), "old\r\none\r\ntwo\r\n");
}

TEST(MakeFolders, CreatesParentsAndReportsAFileInTheWay) {
  tresk_test::TempFolder folder;
  EXPECT_TRUE(platform::MakeFolders(folder.File("a/b/c")));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "a/b/c"));
  EXPECT_TRUE(platform::MakeFolders(folder.File("a/b/c")));  // already there
  std::ofstream(folder.File("file")) << "x";
  EXPECT_FALSE(platform::MakeFolders(folder.File("file/d")));
}

}  // namespace
