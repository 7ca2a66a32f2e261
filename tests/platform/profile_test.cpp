// Private-profile settings files: what a read yields and what a write leaves
// in the file, byte for byte.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fs.h"
#include "tests/common/temp_folder.h"

namespace {

// Feeds small settings files to ReadProfileString and WriteProfileString and compares the value
// read or the whole file written. The tables hold one case per row and share one a.ini, which is
// removed before each row so that nothing carries over. Put and Get open it in binary mode, so
// line ends and a byte-order mark are compared as they are on disk. OnWindows tells the backend by
// the path separator, and rows that hold only for the POSIX backend are left out there.
bool OnWindows() { return platform::PathSeparator() == '\\'; }

// Cases that hold for the files of the POSIX backend only: Windows' own
// reader takes narrow files in the ANSI code page, and its writer writes
// CR LF lines and keeps no blank line at the end of a section.
bool PosixOnlyRead(std::string_view what) { return OnWindows() && what == "Korean text"; }
// Rows are picked by their description, so rewording one in the table needs the same change here
// or the row runs on Windows again.
bool PosixOnlyWrite(std::string_view what) {
  return OnWindows() &&
         (what == "key at the end of its own section" ||
          what == "LF file stays LF, other lines untouched" || what == "no line end at the end");
}

// Replaces whatever the file held. The unnamed stream closes at the end of the statement, so the
// bytes are on disk before the next call reads them.
void Put(const std::string& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

// A file that cannot be opened comes back as empty text, with no failure of its own.
std::string Get(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The test passes "def" as the default, so a row expecting "def" means the key was not found. A
// key that is there without a value yields "" instead.
struct ReadCase {
  const char* what;
  const char* content;  // nullptr: no file
  const char* section;
  const char* key;
  std::string expected;
};

TEST(ProfileRead, Cases) {
  // Blanks go first, then one matching pair of quotes: K= "  a b " is trimmed to the quoted text
  // and then gives "  a b " with its inner blanks. Of equal names the first wins, and section and
  // key match without regard to letter case.
  const ReadCase cases[] = {
      {"missing file", nullptr, "S", "K", "def"},
      {"missing section", "[T]\r\nK=1\r\n", "S", "K", "def"},
      {"missing key", "[S]\r\nJ=1\r\n", "S", "K", "def"},
      {"present but empty", "[S]\r\nK=\r\n", "S", "K", ""},
      {"letter case of section and key", "[dbConf]\r\nDbServerIp=10.1.2.3\r\n", "DBCONF",
       "DBSERVERIP", "10.1.2.3"},
      {"blanks around key and value", "  [ S ]  \r\n \t K \t=   v w  \t\r\n", "S", "K", "v w"},
      {"one pair of double quotes", "[S]\r\nK= \"  a b \" \r\n", "S", "K", "  a b "},
      {"one pair of single quotes", "[S]\r\nK='x'\r\n", "S", "K", "x"},
      {"only the outer pair", "[S]\r\nK=\"\"x\"\"\r\n", "S", "K", "\"x\""},
      {"unbalanced quote stays", "[S]\r\nK=\"abc\r\n", "S", "K", "\"abc"},
      {"key of another section", "[A]\r\nK=1\r\n[B]\r\nJ=2\r\n", "B", "K", "def"},
      {"first of two equal keys", "[S]\r\nK=1\r\nk=2\r\n", "S", "K", "1"},
      {"first of two equal sections", "[S]\r\nK=1\r\n[s]\r\nK=2\r\n", "S", "K", "1"},
      {"value with equals sign", "[S]\r\nK=a=b\r\n", "S", "K", "a=b"},
      {"line ends of LF only", "[S]\nJ=0\nK=lf\n", "S", "K", "lf"},
      {"no line end at the end", "[S]\r\nK=last", "S", "K", "last"},
      {"byte-order mark ahead", "\xEF\xBB\xBF[S]\r\nK=bom\r\n", "S", "K", "bom"},
      {"Korean text", "[S]\r\nK=접속 성공\r\n", "S", "K", "접속 성공"},
  };
  tresk_test::TempFolder folder;
  const std::string file = folder.File("a.ini");
  for (const ReadCase& c : cases) {
    if (PosixOnlyRead(c.what)) continue;
    // The missing-file row relies on this, since it puts nothing in place; removing a file that is
    // not there is no error.
    std::filesystem::remove(file);
    if (c.content) Put(file, c.content);
    EXPECT_EQ(platform::ReadProfileString(file, c.section, c.key, "def"), c.expected) << c.what;
  }
}

TEST(ProfileRead, ValuesEndAfter2047CharactersNotInsideOne) {
  tresk_test::TempFolder folder;
  const std::string file = folder.File("a.ini");
  // K is cut from 3000 to 2047 letters. In H, 한 is character 2047 and takes three bytes in UTF-8,
  // so it stays whole, the value is 2049 bytes long and the "b" after it is dropped.
  Put(file, "[S]\r\nK=" + std::string(3000, 'x') + "\r\nH=" + std::string(2046, 'a') + "한b\r\n");
  EXPECT_EQ(platform::ReadProfileString(file, "S", "K", ""), std::string(2047, 'x'));
  if (OnWindows()) return;  // the file's bytes are read in the ANSI code page there
  EXPECT_EQ(platform::ReadProfileString(file, "S", "H", ""), std::string(2046, 'a') + "한");
}

// The after text is the complete file, so a row also fails when a line it did not ask to change
// comes out different.
struct WriteCase {
  const char* what;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

TEST(ProfileWrite, Cases) {
  // A replaced line is written anew as key=value: "  k = old " asked for as K becomes "k=new",
  // keeping the file's spelling of the key but not its blanks. Text after the value, such as ";
  // keep?", counts as part of it and goes too. A new key is put before the blank line that closes
  // its section, and a last line without an end gets one before more is added.
  const WriteCase cases[] = {
      {"new file", nullptr, "S", "K", "v", "[S]\r\nK=v\r\n"},
      {"value replaced in its line", "[S]\r\n  k = old \r\nX=1\r\n", "s", "K", "new",
       "[S]\r\nk=new\r\nX=1\r\n"},
      {"key at the end of its own section", "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n", "a", "Z", "3",
       "[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n"},
      {"key into an empty section", "[A]\r\n[B]\r\nY=2\r\n", "A", "Z", "3",
       "[A]\r\nZ=3\r\n[B]\r\nY=2\r\n"},
      {"section at the end of the file", "[A]\r\nX=1\r\n", "B", "Y", "2",
       "[A]\r\nX=1\r\n[B]\r\nY=2\r\n"},
      {"LF file stays LF, other lines untouched", "; note\n[A]\nX = 1 ; keep?\nother line\n", "A",
       "X", "2", "; note\n[A]\nX=2\nother line\n"},
      {"no line end at the end", "[A]\nX=1", "A", "Y", "2", "[A]\nX=1\nY=2\n"},
      {"empty value", "[A]\r\nX=1\r\n", "A", "X", "", "[A]\r\nX=\r\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[A]\r\nX=1\r\n", "A", "X", "2",
       "\xEF\xBB\xBF[A]\r\nX=2\r\n"},
  };
  tresk_test::TempFolder folder;
  const std::string file = folder.File("a.ini");
  for (const WriteCase& c : cases) {
    if (PosixOnlyWrite(c.what)) continue;
    std::filesystem::remove(file);
    if (c.before) Put(file, c.before);
    std::string error;
    ASSERT_TRUE(platform::WriteProfileString(file, c.section, c.key, c.value, false, error))
        << c.what << ": " << error;
    EXPECT_EQ(Get(file), c.after) << c.what;
  }
}

TEST(ProfileWrite, NewFileOwnerOnlyExistingFileKeepsItsMode) {
  if (OnWindows()) GTEST_SKIP() << "modes are POSIX; the Windows access list: owner_only_test";
  namespace fs = std::filesystem;
  tresk_test::TempFolder folder;
  std::string error;
  const std::string fresh = folder.File("fresh.ini");
  // The true asks for an owner-only file, which for a new one means mode 0600.
  ASSERT_TRUE(platform::WriteProfileString(fresh, "S", "K", "v", true, error));
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const std::string old = folder.File("old.ini");
  Put(old, "[S]\r\n");
  // Mode 0744 differs from what a new file gets, so finding it again after the write shows that
  // the owner-only request did not touch an existing file.
  fs::permissions(old, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(platform::WriteProfileString(old, "S", "K", "v", true, error));
  EXPECT_EQ(fs::status(old).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

TEST(ProfileWrite, AFolderWhereTheFileMustBeFailsWithTheSystemsText) {
  tresk_test::TempFolder folder;
  std::filesystem::create_directory(folder.Path() / "a.ini");
  std::string error;
  EXPECT_FALSE(platform::WriteProfileString(folder.File("a.ini"), "S", "K", "v", false, error));
  if (!OnWindows()) {
    EXPECT_EQ(error, "Is a directory");
  }
  EXPECT_FALSE(error.empty());
  // Reading has no error to report: a path that cannot be read as a file gives the default, like a
  // missing one.
  EXPECT_EQ(platform::ReadProfileString(folder.File("a.ini"), "S", "K", "def"), "def");
}

}  // namespace
