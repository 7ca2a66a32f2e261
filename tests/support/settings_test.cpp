// The settings file object: beside the executable, defaults, and the error
// text of a write that cannot be stored.
#include "support/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/environment.h"
#include "platform/fs.h"
#include "tests/common/temp_folder.h"

namespace {

// Checks where settings and state files are placed, then reads and writes INI files in temporary
// folders. The tests go through SettingsFile for values, file rights and write errors, and through
// SettingsLayoutProblems for names in a file that the service would not read. The state folder
// comes from an environment variable, which its test changes and puts back.
TEST(SettingsFile, LivesBesideTheExecutable) {
  EXPECT_EQ(SettingsFileName("config.ini"), platform::ExeFolder() + "config.ini");
}

TEST(SettingsFile, StateLivesInTheManagersStateFolderElseBesideTheExecutable) {
  // The variable is shared by the whole process, and an empty optional records that it was not set
  // at all.
  const std::optional<std::string> saved = platform::GetEnvironment("STATE_DIRECTORY");
  const std::string sep(1, platform::PathSeparator());
  const struct {
    std::optional<std::string> state;  // none: unset
    std::string expected;
  } cases[] = {
      {std::nullopt, platform::ExeFolder() + "member.id"},
      {"", platform::ExeFolder() + "member.id"},
      {"/var/lib/tresk-snmp", "/var/lib/tresk-snmp" + sep + "member.id"},
      {"/var/lib/tresk-snmp" + sep, "/var/lib/tresk-snmp" + sep + "member.id"},
      {"/var/lib/a:/var/lib/b", "/var/lib/a" + sep + "member.id"},
  };
  // Unset and empty both fall back to the executable's folder. A separator at the end is not
  // doubled, and from a list divided by colons the first folder is taken.
  for (const auto& c : cases) {
    if (c.state)
      platform::SetEnvironment("STATE_DIRECTORY", *c.state);
    else
      platform::UnsetEnvironment("STATE_DIRECTORY");
    EXPECT_EQ(StateFileName("member.id"), c.expected) << c.state.value_or("(unset)");
  }
  if (saved)
    platform::SetEnvironment("STATE_DIRECTORY", *saved);
  else
    platform::UnsetEnvironment("STATE_DIRECTORY");
}

TEST(SettingsFile, ReadsBackWhatItWroteAndDefaultsForTheRest) {
  tresk_test::TempFolder folder;
  SettingsFile ini(folder.File("setup.ini"));
  // The file does not exist yet, so reading it must give the default and not an error.
  EXPECT_EQ(ini.ReadString("SERVICE", "CHECK_TYPE", "HOUR"), "HOUR");
  ini.WriteString("SERVICE", "CHECK_TYPE", "DAY");
  ini.WriteString("SERVICE", "OPERATION_TYPE", "");
  // Section and key names match in any letter case.
  EXPECT_EQ(ini.ReadString("service", "check_type", "HOUR"), "DAY");
  // A key stored with an empty value counts as present, so the default "DEV" is not used.
  EXPECT_EQ(ini.ReadString("SERVICE", "OPERATION_TYPE", "DEV"), "");
}

TEST(SettingsFile, AnOwnerOnlyFileLosesTheRightsOfGroupAndOthersAtItsFirstWrite) {
  if (platform::PathSeparator() == '\\')
    GTEST_SKIP() << "files take their folder's access list on Windows";
  namespace fs = std::filesystem;
  tresk_test::TempFolder folder;
  // Read and write for the owner and read for everyone else, 0644 in octal.
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
  // The second round is the control: without the flag a write must leave the rights as they were.
  for (bool ownerOnly : {true, false}) {
    const std::string file = folder.File(ownerOnly ? "config.ini" : "setup.ini");
    std::ofstream(file) << "[S]\r\n";
    // Set explicitly because the rights of a newly created file depend on the umask of the
    // process.
    fs::permissions(file, shared);
    SettingsFile ini(file, ownerOnly);
    ini.WriteString("S", "K", "v");
    // The mask leaves only the nine access bits, so 0644 must become 0600 for the owner-only file.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              ownerOnly ? fs::perms::owner_read | fs::perms::owner_write : shared)
        << file;
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
  }
}

TEST(SettingsFile, AWriteThatCannotBeStoredNamesTheFile) {
  tresk_test::TempFolder folder;
  // A folder takes the name of the file, so the write cannot succeed.
  std::filesystem::create_directory(folder.Path() / "config.ini");
  SettingsFile ini(folder.File("config.ini"), true);
  try {
    ini.WriteString("DBCONF", "DBSERVERIP", "127.0.0.1");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + folder.File("config.ini"));
  }
}

TEST(SettingsFile, ALayoutNamesWhatNoReaderTakesWithTheNearestKnownName) {
  tresk_test::TempFolder folder;
  // The names the service reads; anything else in a file is a problem to report.
  const std::vector<KnownSection> known = {{"SERVICE", {"POLL_CONCURRENCY", "POLL_GROUP"}},
                                           {"PORT", {"EAST"}}};
  const struct {
    const char* what;
    const char* text;
    // Expected messages in line order, with lines counted from 1. They repeat names in the file's
    // own letter case, such as [Service] and poll_group.
    std::vector<std::string> problems;
  } cases[] = {
      {"known names in any letter case, blanks, comments",
       "\xEF\xBB\xBF; note\r\n[service]\r\n"
       " poll_group = g\r\n# POLL_GRUOP=x\r\n\r\n[PORT]\nEAST=13\n",
       {}},
      {"a misspelt key",
       "[SERVICE]\r\nPOLL_CONCURENCY=64\r\n",
       {"s.ini line 2: [SERVICE] POLL_CONCURENCY is not a key the service reads (nearest known: "
        "POLL_CONCURRENCY); it is ignored"}},
      {"a second section is named once, not for each of its keys",
       "[SERVICE]\r\nPOLL_GROUP=a\r\n[PORT]\r\n[Service]\r\nPOLL_GROUP=b\r\nNONSENSE=1\r\n",
       {"s.ini line 4: section [Service] again (first on line 1); only the first is read, the keys "
        "below are ignored"}},
      {"an unknown section",
       "[SERVCE]\r\nPOLL_GROUP=a\r\n",
       {"s.ini line 1: section [SERVCE] is not read by the service (nearest known: [SERVICE]); its "
        "keys are ignored"}},
      {"a repeated key and a key before any section",
       "POLL_GROUP=x\r\n[SERVICE]\r\nPOLL_GROUP=a\r\npoll_group=b\r\n",
       {"s.ini line 1: POLL_GROUP stands before any section and is ignored",
        "s.ini line 4: [SERVICE] poll_group again (first on line 3); only the first is read"}},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so the messages always begin with s.ini. Binary mode
    // keeps the byte order mark and the mix of CR LF and bare LF as given.
    std::ofstream(folder.File("s.ini"), std::ios::binary) << c.text;
    EXPECT_EQ(SettingsLayoutProblems(folder.File("s.ini"), known), c.problems) << c.what;
  }
  // A missing file has no layout to complain about and gives an empty list.
  EXPECT_EQ(SettingsLayoutProblems(folder.File("missing.ini"), known), std::vector<std::string>{});
}

}  // namespace
