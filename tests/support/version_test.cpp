// Version text: the working list built from version information and the rule
// that picks the file version, over fixtures of the version-resource cases.
#include "support/version.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Values = std::map<std::string, std::string>;

// Each half is stored low octet first: 09 04 reads as 0409 and e4 04 as 04e4, and joined they form
// the code 040904e4 that is passed to Str.
const std::string kUs(std::string("\x09\x04\xe4\x04", 4));      // 0409 04e4
const std::string kKorean(std::string("\x12\x04\xb5\x03", 4));  // 0412 03b5

// Builds the lookup path of one text value, for example \StringFileInfo\040904e4\FileVersion.
std::string Str(const std::string& code, const std::string& key) {
  return "\\StringFileInfo\\" + code + "\\" + key;
}

struct VersionCase {
  const char* what;
  // Zero stands for no version information; the result is then empty even if the table holds a
  // FileVersion.
  uint32_t size;
  Values values;
  // When false, a size is reported but fetching the data fails, and the result must again be
  // empty.
  bool copyWorks;
  std::string expected;
};

TEST(VersionString, ResourceCases) {
  // Values with a NUL inside are built with an explicit length, as a plain literal would stop
  // there: "3.0", the NUL and "junk" make 8.
  const VersionCase cases[] = {
      {"one translation",
       100,
       {{"\\VarFileInfo\\Translation", kUs},
        {Str("040904e4", "FileVersion"), std::string("1.0.0.0\0", 8)},
        {Str("040904e4", "ProductVersion"), std::string("1.0.0.0\0", 8)}},
       true,
       "1.0.0.0"},
      {"no version information", 0, {{Str("040904e4", "FileVersion"), "1.0.0.0"}}, true, ""},
      {"no translation table", 100, {{Str("040904e4", "FileVersion"), "1.0.0.0"}}, true, ""},
      {"failed copy",
       100,
       {{"\\VarFileInfo\\Translation", kUs}, {Str("040904e4", "FileVersion"), "1.0.0.0"}},
       false,
       ""},
      {"first of two translations",
       100,
       {{"\\VarFileInfo\\Translation", kKorean + kUs},
        {Str("041203b5", "FileVersion"), "2.1.0.7"},
        {Str("040904e4", "FileVersion"), "1.0.0.0"}},
       true,
       "2.1.0.7"},
      {"first translation without the key",
       100,
       {{"\\VarFileInfo\\Translation", kKorean + kUs}, {Str("040904e4", "FileVersion"), "1.0.0.0"}},
       true,
       "1.0.0.0"},
      {"blanks and control characters trimmed",
       100,
       {{"\\VarFileInfo\\Translation", kUs}, {Str("040904e4", "FileVersion"), " \t1.2.3.4 \r\n"}},
       true,
       "1.2.3.4"},
      {"empty value",
       100,
       {{"\\VarFileInfo\\Translation", kUs}, {Str("040904e4", "FileVersion"), ""}},
       true,
       ""},
      {"value cut at its NUL",
       100,
       {{"\\VarFileInfo\\Translation", kUs},
        {Str("040904e4", "FileVersion"), std::string("3.0\0junk", 8)}},
       true,
       "3.0"},
      {"an earlier key that mentions FileVersion wins, whole line",
       100,
       {{"\\VarFileInfo\\Translation", kUs},
        {Str("040904e4", "CompanyName"), "FileVersion maker"},
        {Str("040904e4", "FileVersion"), "1.0.0.0"}},
       true,
       "CompanyName = FileVersion maker"},
      {"an earlier value holding the marker loses the marker",
       100,
       {{"\\VarFileInfo\\Translation", kUs},
        {Str("040904e4", "FileDescription"), "see FileVersion = 9"},
        {Str("040904e4", "FileVersion"), "1.0.0.0"}},
       true,
       "FileDescription = see 9"},
      {"letter case of the lookup path ignored",
       100,
       {{"\\varfileinfo\\translation", kUs}, {"\\STRINGFILEINFO\\040904E4\\FILEVERSION", "5.5"}},
       true,
       "5.5"},
      {"a translation entry cut short is ignored",
       100,
       {{"\\VarFileInfo\\Translation", kUs + "\x01\x02"}, {Str("040904e4", "FileVersion"), "1.0"}},
       true,
       "1.0"},
  };
  for (const VersionCase& c : cases) {
    platform::TableVersionInfo info(c.size, c.values, c.copyWorks);
    // The first line that mentions FileVersion is picked and the marker "FileVersion = " cut out
    // of it, wherever it stands. "FileDescription = see FileVersion = 9" thus gives
    // "FileDescription = see 9", while "CompanyName = FileVersion maker" has no marker to lose and
    // stays whole.
    EXPECT_EQ(FileVersionFromList(VersionWorkingList(info)), c.expected) << c.what;
  }
}

TEST(VersionString, WorkingListLines) {
  // ProductName is given before FileVersion on purpose of the check below: the list has its own
  // order and does not follow the one written here.
  platform::TableVersionInfo info(1234, {{"\\VarFileInfo\\Translation", kUs},
                                         {Str("040904e4", "ProductName"), "P"},
                                         {Str("040904e4", "FileVersion"), "1.0"}});
  // The Translation line has no blanks around its equals sign, unlike the others. The extra
  // parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(VersionWorkingList(info),
            (std::vector<std::string>{"VersionInfoSize = 1234", "Translation=040904e4",
                                      "FileVersion = 1.0", "ProductName = P"}));
}

TEST(VersionString, TheExecutableCarriesTheProjectVersion) {
  // Reads the version out of the running test program, so that program has to be built with the
  // project's version information too.
  EXPECT_EQ(GET_Version_String(), TRESK_PROJECT_VERSION);
}

}  // namespace
