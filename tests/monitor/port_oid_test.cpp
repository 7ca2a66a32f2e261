// Interface-index rule: which identifier a port entry is asked under for the
// offset flag, the element's own offset and the firmware year.
#include <gtest/gtest.h>

#include "monitor/int_text.h"
#include "monitor/port_oid.h"

namespace {

// Sets the three fields that the offset rule is tested on and leaves the others at their defaults.
TSNMPPortInfo Device(const std::string& flag, int32_t ownOffset, const std::string& firmware) {
  TSNMPPortInfo d;
  d.fg_oid_value = flag;
  d.no_oid_value = ownOffset;
  d.fw_version = firmware;
  return d;
}

// Exactly Y takes the element's own offset. Any other flag, y and Y with a blank included, leaves
// it to the firmware year: 2017 or no year adds 0, 2018 and 2020 add 1000000. So flag N with own
// offset 1000 and year 2018 asks port 3 under 1000003.
TEST(InterfaceIndex, OffsetFollowsFlagThenFirmware) {
  const struct {
    TSNMPPortInfo device;
    std::string port;
    std::string oid;
  } cases[] = {
      {Device("Y", 1000, "2018"), "1", "1.3.6.1.2.1.2.2.1.8.1001"},
      {Device("Y", 1000, ""), "2", "1.3.6.1.2.1.2.2.1.8.1002"},
      {Device("Y", 0, "2018"), "3", "1.3.6.1.2.1.2.2.1.8.3"},
      {Device("y", 1000, "2018"), "3", "1.3.6.1.2.1.2.2.1.8.1000003"},
      {Device("N", 1000, "2018"), "3", "1.3.6.1.2.1.2.2.1.8.1000003"},
      {Device("", 0, "2017"), "3", "1.3.6.1.2.1.2.2.1.8.3"},
      {Device("", 0, ""), "3", "1.3.6.1.2.1.2.2.1.8.3"},
      {Device("Y ", 5, " 2020"), "4", "1.3.6.1.2.1.2.2.1.8.1000004"},
      {Device("", 0, "$7E2"), "1", "1.3.6.1.2.1.2.2.1.8.1000001"},  // 2018 in hex
      {Device("Y", -1, ""), "0", "1.3.6.1.2.1.2.2.1.8.-1"},
      {Device("Y", 1, ""), "2147483647", "1.3.6.1.2.1.2.2.1.8.-2147483648"},
  };
  for (const auto& c : cases) {
    // The sum must wrap in 32 bits: 2147483647 + 1 is expected as -2147483648, which plain signed
    // addition does not guarantee in C++.
    EXPECT_EQ(IfOperStatusOid(InterfaceIndex(c.port, InterfaceIndexOffset(c.device))), c.oid)
        << "flag '" << c.device.fg_oid_value << "' firmware '" << c.device.fw_version << "'";
  }
}

TEST(InterfaceIndex, NonIntegerFirmwareOrPortIsAConversionError) {
  EXPECT_THROW(InterfaceIndexOffset(Device("", 0, "abc")), ConvertError);
  EXPECT_NO_THROW(InterfaceIndexOffset(Device("Y", 0, "abc")));  // flag wins, firmware unread
  // Empty text is refused as a port, although an empty firmware year is accepted and adds nothing.
  EXPECT_THROW(InterfaceIndex("", 0), ConvertError);
  EXPECT_THROW(InterfaceIndex("1'; DROP TABLE TB_LOG; --", 0), ConvertError);
}

}  // namespace
