// The access list config.ini gets on Windows: the descriptor built from the
// list we ask for, which lists let others read, and the calls on a real file.
#include "platform/win32/owner_only.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/profile.h"
#include "tests/common/temp_folder.h"

namespace {

TEST(OwnerOnly, DescriptorHoldsExactlySystemAdministratorsAndTheAccount) {
  std::string error;
  const std::string account = platform::ProcessAccountSid(error);
  ASSERT_FALSE(account.empty()) << error;
  std::string readBack;
  ASSERT_TRUE(platform::DescriptorFromSddl(platform::OwnerOnlySddl(account), readBack, error))
      << error;
  // P: protected, so the folder's entries are not inherited on top.
  EXPECT_EQ(readBack, "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + account + ")");
  EXPECT_FALSE(platform::SddlReadableByOthers(readBack, account));
}

TEST(OwnerOnly, ListsThatLetOthersRead) {
  const std::string account = "S-1-5-21-1-2-3-1001";
  const struct {
    const char* sddl;
    bool readable;
  } cases[] = {
      {"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)", false},
      {"D:(A;;FA;;;SY)(A;;FR;;;WD)", true},                   // Everyone may read
      {"D:(A;;FA;;;SY)(A;;GR;;;BU)", true},                   // Users, generic read
      {"D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-1-2-3-1002)", true},  // another account
      {"O:SY", true},                                         // no list at all lets everyone in
      {"D:(A;OICIIO;FA;;;WD)(A;;FA;;;SY)", false},            // only for children
      {"D:(A;;0x100000;;;WD)", false},                        // synchronize, no read
      {"D:(D;;FA;;;WD)(A;;FA;;;BA)", false},                  // a denial
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::SddlReadableByOthers(c.sddl, account), c.readable) << c.sddl;
}

TEST(OwnerOnly, CallsOnAFile) {
  tresk_test::TempFolder folder;
  const std::string file = folder.File("config.ini");
  bool restricted = true;
  std::string error;
  EXPECT_TRUE(platform::RestrictToOwner(file, restricted, error)) << error;
  EXPECT_FALSE(restricted) << "a missing file";

  ASSERT_TRUE(platform::WriteProfileString(file, "DBCONF", "DBSERVERLOGINPW", "x", true, error))
      << error;
  EXPECT_EQ(platform::ReadProfileString(file, "DBCONF", "DBSERVERLOGINPW", ""), "x");
  EXPECT_TRUE(platform::RestrictToOwner(file, restricted, error)) << error;
}

}  // namespace
