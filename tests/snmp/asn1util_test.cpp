// Octet-exact encodings and the bounded, 1-based reading of the BER codec.
#include <gtest/gtest.h>

#include <limits>

#include "snmp/asn1util.h"
#include "tests/snmp/hex.h"

namespace {

// Checks the BER codec with tables of values and octets written as hex, first the encoders, then
// object identifiers both ways, then the decoders. EncodeCase serves the tests that turn one
// number into octets. The decoders take a position that counts from 1 and move it past what they
// read, so the tests check the position as well as the result. Much of the decoding input is cut
// short or oversized: the expected outcome is a fixed value and a known position, not an
// exception.
struct EncodeCase {
  int32_t Value;
  const char* Octets;
};

// Up to 127 the length is its own octet. From 128 on, the first octet is 80 plus the number of
// octets that follow: 300 is 01 2C, two octets, hence 82 01 2C.
TEST(Asn1Encode, Lengths) {
  for (const auto& c : std::initializer_list<EncodeCase>{{0, "00"},
                                                         {127, "7F"},
                                                         {128, "81 80"},
                                                         {255, "81 FF"},
                                                         {256, "82 01 00"},
                                                         {300, "82 01 2C"},
                                                         {65536, "83 01 00 00"}})
    EXPECT_EQ(ToHex(ASNEncLen(c.Value)), c.Octets) << c.Value;
}

// 128 needs the leading 00 because 80 alone would read back as -128. Negative values are not
// shortened: -1 takes four octets where one FF would do.
TEST(Asn1Encode, SignedIntegersNegativeAlwaysFourOctets) {
  for (const auto& c :
       std::initializer_list<EncodeCase>{{0, "00"},
                                         {127, "7F"},
                                         {128, "00 80"},
                                         {255, "00 FF"},
                                         {256, "01 00"},
                                         {2147483647, "7F FF FF FF"},
                                         {-1, "FF FF FF FF"},
                                         {-128, "FF FF FF 80"},
                                         {std::numeric_limits<int32_t>::min(), "80 00 00 00"}})
    EXPECT_EQ(ToHex(ASNEncInt(c.Value)), c.Octets) << c.Value;
}

// The parameter is a signed 32-bit integer that carries an unsigned bit pattern: 2147483649 is
// passed as a negative number and comes out as 80 00 00 01. 200 stays C8, where the signed encoder
// would have to put 00 in front.
TEST(Asn1Encode, UnsignedIntegersHaveNoSignOctet) {
  for (const auto& c :
       std::initializer_list<EncodeCase>{{0, "00"},
                                         {200, "C8"},
                                         {65536, "01 00 00"},
                                         {-1, "FF FF FF FF"},
                                         {static_cast<int32_t>(2147483649u), "80 00 00 01"}})
    EXPECT_EQ(ToHex(ASNEncUInt(c.Value)), c.Octets) << c.Value;
}

TEST(Asn1Encode, ObjectWritesLowEightBitsOfTheTag) {
  EXPECT_EQ(ToHex(ASNObject("", ASN1_NULL)), "05 00");
  EXPECT_EQ(ToHex(ASNObject("A", 0x104)), "04 01 41");
  // Only the header is compared: tag 04, then 81 C8 for 200 octets of content.
  EXPECT_EQ(ToHex(ASNObject(std::string(200, 'x'), ASN1_OCTSTR).substr(0, 3)), "04 81 C8");
}

// Seven bits go into each octet, highest first, and all but the last have the top bit set: 128 is
// 1 * 128 + 0, so 81 00, and 16384 is 1 * 128 * 128, so 81 80 00.
TEST(Asn1Oid, SubIdentifiersRoundTrip) {
  for (const auto& c : std::initializer_list<EncodeCase>{{0, "00"},
                                                         {127, "7F"},
                                                         {128, "81 00"},
                                                         {16383, "FF 7F"},
                                                         {16384, "81 80 00"},
                                                         {2147483647, "87 FF FF FF 7F"}}) {
    const std::string octets = ASNEncOIDItem(c.Value);
    EXPECT_EQ(ToHex(octets), c.Octets);
    int32_t pos = 1;
    EXPECT_EQ(ASNDecOIDItem(pos, octets), c.Value);
    // The position ends one past the last octet, which is size + 1 when counting from 1.
    EXPECT_EQ(pos, static_cast<int32_t>(octets.size()) + 1);
  }
}

TEST(Asn1Oid, DottedTextToContentAndBack) {
  struct Case {
    const char* Mib;
    const char* Octets;
    const char* Back;  // what IdToMib gives for the octets
  };
  for (const auto& c : std::initializer_list<Case>{
           {"1.3.6.1.2.1.2.2.1.8.3", "2B 06 01 02 01 02 02 01 08 03", "1.3.6.1.2.1.2.2.1.8.3"},
           {"1.3.6.1.4.1.128", "2B 06 01 04 01 81 00", "1.3.6.1.4.1.128"},
           {"1.3.6.", "2B 06", "1.3.6"},
           {"", "00", "0.0"},
           {"1", "28", "1.0"},
           {".1.3.6", "01 03 06", "0.1.3.6"},
           {"1.3.x.99999999999", "2B 00 00", "1.3.0.0"},
           {"0.6.3", "06 03", "0.6.3"},
           {"2.999.3", "88 37 03", "2.999.3"}}) {
    EXPECT_EQ(ToHex(MibToId(c.Mib)), c.Octets) << c.Mib;
    EXPECT_EQ(IdToMib(Hex(c.Octets)), c.Back) << c.Mib;
  }
  // No octets give no text, unlike the single octet 00, which reads as "0.0".
  EXPECT_EQ(IdToMib(""), "");
  // A sub-identifier cut off by the end reads as if a zero octet followed.
  EXPECT_EQ(IdToMib(Hex("2B 06 81")), "1.3.6.128");
}

// Arcs that are not a few plain digits take the long way through the decimal
// reader; an identifier of many arcs does not fit the usual working space.
TEST(Asn1Oid, ArcsBeyondPlainDigits) {
  struct Case {
    const char* Mib;
    const char* Octets;
  };
  // Signs and leading zeros are accepted. 2147483647 is the largest arc; one more becomes 0, as
  // does "7x" as a whole. -1 is written as its unsigned 32-bit pattern, which takes five octets of
  // seven bits.
  for (const auto& c : std::initializer_list<Case>{{"1.3.999999999", "2B 83 DC EB 93 7F"},
                                                   {"1.3.2147483647", "2B 87 FF FF FF 7F"},
                                                   {"1.3.2147483648", "2B 00"},
                                                   {"1.3.0000000007", "2B 07"},
                                                   {"1.3.+7", "2B 07"},
                                                   {"1.3.-1", "2B 8F FF FF FF 7F"},
                                                   {"1.3.7x", "2B 00"}})
    EXPECT_EQ(ToHex(MibToId(c.Mib)), c.Octets) << c.Mib;

  std::string mib = "1.3";
  std::string octets = "2B";
  // Each "-1" adds five octets, so the identifier grows to 1001 octets.
  for (int arc = 0; arc < 200; ++arc) {
    mib += ".-1";
    octets += " 8F FF FF FF 7F";
  }
  EXPECT_EQ(ToHex(MibToId(mib)), octets);
}

TEST(Asn1Decode, LengthsReadPastTheEndAsZeroAndKeepLowBits) {
  struct Case {
    const char* Octets;
    int32_t Length;
    int32_t NextPos;
  };
  // "82 01" announces two length octets but holds one; the other reads as 00, giving 256, and the
  // position moves to 4, beyond the buffer. With five length octets the leading 01 falls out of
  // the 32 bits and 2 remains. FF FF FF F0 fills them and gives -16, so a caller has to expect
  // negative lengths.
  for (const auto& c : std::initializer_list<Case>{{"05", 5, 2},
                                                   {"81 80", 128, 3},
                                                   {"82 01", 256, 4},
                                                   {"80", 0, 2},
                                                   {"84 FF FF FF F0", -16, 6},
                                                   {"85 01 00 00 00 02", 2, 7}}) {
    int32_t pos = 1;
    EXPECT_EQ(ASNDecLen(pos, Hex(c.Octets)), c.Length) << c.Octets;
    EXPECT_EQ(pos, c.NextPos) << c.Octets;
  }
}

TEST(Asn1Decode, ItemsRenderByTag) {
  struct Case {
    const char* Octets;
    const char* Text;
    int32_t Type;
    int32_t NextPos;
  };
  // The tag decides the sign: C8 is -56 as an integer but 200 as a gauge. Unsigned types still end
  // in a signed 32-bit number, so a counter of FF FF FF FF reads "-1". Longer integers keep their
  // low 32 bits, as 01 00 00 00 07 gives 7. A tag without a rendering of its own, such as 46,
  // returns its raw octets.
  for (const auto& c : std::initializer_list<Case>{
           {"02 01 FF", "-1", ASN1_INT, 4},
           {"02 02 00 80", "128", ASN1_INT, 5},
           {"02 01 C8", "-56", ASN1_INT, 4},
           {"02 00", "0", ASN1_INT, 3},
           {"02 05 01 00 00 00 07", "7", ASN1_INT, 8},
           {"01 01 FF", "-1", ASN1_BOOL, 4},
           {"0A 01 03", "3", ASN1_ENUM, 4},
           {"42 01 C8", "200", ASN1_GAUGE, 4},
           {"41 05 00 FF FF FF FF", "-1", ASN1_COUNTER, 8},
           {"43 04 80 00 00 01", "-2147483647", ASN1_TIMETICKS, 7},
           {"40 04 C0 A8 01 0A", "192.168.1.10", ASN1_IPADDR, 7},
           {"40 02 0A 01", "10.1", ASN1_IPADDR, 5},
           {"05 00", "", ASN1_NULL, 3},
           {"05 02 01 02", "", ASN1_NULL, 5},
           {"80 00", "", 0x80, 3},
           {"06 03 2B 06 01", "1.3.6.1", ASN1_OBJID, 6},
           {"04 02 41 42", "AB", ASN1_OCTSTR, 5},
           {"46 02 01 02", "\x01\x02", 0x46, 5},
           // Content longer than what is left: empty, Start just past the length.
           {"04 05 41 42", "", ASN1_OCTSTR, 3},
           // A negative long-form length never moves Start backwards.
           {"05 84 FF FF FF F0 00 00", "", ASN1_NULL, 7},
           {"04 84 7F FF FF FF 00", "", ASN1_OCTSTR, 7},
           // Length octets missing at the end read as zero.
           {"04 82", "", ASN1_OCTSTR, 5}}) {
    int32_t pos = 1;
    // No case expects -1, so a type that was left unset would show.
    int32_t type = -1;
    EXPECT_EQ(ASNItem(pos, Hex(c.Octets), type), c.Text) << c.Octets;
    EXPECT_EQ(type, c.Type) << c.Octets;
    EXPECT_EQ(pos, c.NextPos) << c.Octets;
  }
}

TEST(Asn1Decode, ConstructedItemsAreEnteredNotSkipped) {
  const std::string buffer = Hex("30 03 02 01 05");
  int32_t pos = 1, type = 0;
  // The text is the whole content of the sequence, yet the position stops at 3, on the tag of the
  // inner integer. The next call therefore reads that integer, and a caller walks nested data with
  // plain repeated calls.
  EXPECT_EQ(ToHex(ASNItem(pos, buffer, type)), "02 01 05");
  EXPECT_EQ(type, ASN1_SEQ);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(ASNItem(pos, buffer, type), "5");
  EXPECT_EQ(type, ASN1_INT);
}

TEST(Asn1Decode, TooLittleLeftGivesNullAndKeepsStart) {
  // An item needs a tag and a length octet, so position 3 of three octets is already too late; 0
  // and -5 lie before the first octet.
  for (const auto& [octets, start] :
       std::initializer_list<std::pair<const char*, int32_t>>{{"02", 1},
                                                              {"", 1},
                                                              {"02 01 05", 3},
                                                              {"02 01 05", 4},
                                                              {"02 01 05", 0},
                                                              {"02 01 05", -5}}) {
    int32_t pos = start, type = 0;
    // Text and type are those of a real NULL item. Only the position tells them apart: "05 00"
    // moves it on to 3, here it stays, so a loop over items has to watch for that.
    EXPECT_EQ(ASNItem(pos, Hex(octets), type), "");
    EXPECT_EQ(type, ASN1_NULL);
    EXPECT_EQ(pos, start);
  }
}

TEST(Asn1Text, StrToIntDefAcceptsOnlyWholeDecimalInRange) {
  EXPECT_EQ(StrToIntDef("123", 0), 123);
  EXPECT_EQ(StrToIntDef("-2147483648", 0), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(StrToIntDef("+7", 0), 7);
  // The default of -9 could not come from a partial parse, such as 12 from "12a" or 0 from "0x10".
  // 2147483648 is one above the largest value.
  for (const char* bad : {"", "2147483648", "12a", " ", "-", "0x10", "1.5"})
    EXPECT_EQ(StrToIntDef(bad, -9), -9) << bad;
}

}  // namespace
