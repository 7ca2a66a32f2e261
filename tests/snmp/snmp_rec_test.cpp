// The message record: octet-exact version 1 requests, decoding of answers,
// the cases DecodeBuf refuses, and the version 3 header at NoAuthNoPriv.
#include <gtest/gtest.h>

#include "platform/tick_count.h"
#include "snmp/asn1util.h"
#include "snmp/snmp_rec.h"
#include "tests/snmp/hex.h"

namespace {

// Pins down how TSNMPRec turns its fields into octets and back. Some tests compare the encoded
// message with hex text, others feed hand-made or damaged octets to DecodeBuf, and the round trips
// encode one record and decode the result into a second. EncodeBuf changes the record it is called
// on, notably by advancing FID, so the order of encoding and checking matters. The version 3 tests
// also cover the flags, the engine time and the digest made from the password.
const std::string IfOperStatus3 = "1.3.6.1.2.1.2.2.1.8.3";

// Builds a version 1 message around a community. Base counts the octets besides the community:
// 0x22 is 34, made of 3 for the version, 2 for the community's header and 29 for the PDU. The
// lengths are written in the short form, so Base plus the community must not exceed 127.
std::string WithCommunity(int Base, const std::string& Community, const std::string& Rest) {
  return std::string{'\x30', static_cast<char>(Base + Community.size()), '\x02', '\x01', '\x00',
                     '\x04', static_cast<char>(Community.size())} +
         Community + Hex(Rest);
}

TEST(SNMPRec, GetRequestOctetsForCommunitiesOfSeveralLengths) {
  // The lengths 0, 6 and 93 give message lengths of 34, 40 and 127. The last is the largest that
  // fits a single length octet.
  for (const std::string& community :
       {std::string(), std::string("public"), std::string(93, 'c')}) {
    TSNMPRec query;
    query.FCommunity = community;
    query.FPDUType = PDUGetRequest;
    query.MIBAdd(IfOperStatus3, "ignored", ASN1_NULL);
    EXPECT_EQ(
        ToHex(query.EncodeBuf()),
        ToHex(WithCommunity(0x22, community,
                            "A0 1B 02 01 01 02 01 00 02 01 00 30 10 30 0E 06 0A 2B 06 01 02 01 "
                            "02 02 01 08 03 05 00")));
    // The id in the octets above is 1; encoding has since advanced the field for the next request.
    EXPECT_EQ(query.FID, 2);
  }
}

TEST(SNMPRec, DecodesAGetResponse) {
  TSNMPRec reply;
  // Base is one more than for the request, because the value is now the three octets 02 01 01 and
  // no longer the two of a null.
  ASSERT_TRUE(reply.DecodeBuf(WithCommunity(0x23, "private",
                                            "A2 1C 02 01 01 02 01 00 02 01 00 30 11 30 0F 06 0A 2B "
                                            "06 01 02 01 02 02 01 08 03 02 01 01")));
  EXPECT_EQ(reply.FVersion, SNMP_V1);
  EXPECT_EQ(reply.FCommunity, "private");
  EXPECT_EQ(reply.FPDUType, PDUGetResponse);
  EXPECT_EQ(reply.FID, 1);
  EXPECT_EQ(reply.FErrorStatus, ENoError);
  ASSERT_EQ(reply.MIBCount(), 1);
  EXPECT_EQ(reply.MIBByIndex(0)->FValueType, ASN1_INT);
  EXPECT_EQ(reply.MIBGet(IfOperStatus3), "1");
  // Lookup compares the name as text, so a leading dot is enough to miss, and a miss yields an
  // empty string.
  EXPECT_EQ(reply.MIBGet("." + IfOperStatus3), "");
}

TEST(SNMPRec, DecodeRefusesOnlyWhatIsNotAMessage) {
  TSNMPRec reply;
  EXPECT_FALSE(reply.DecodeBuf(""));
  EXPECT_FALSE(reply.DecodeBuf(Hex("30")));
  EXPECT_FALSE(reply.DecodeBuf(Hex("02 01 00")));
  // The header claims 0x50, that is 80 octets, but 10 follow.
  EXPECT_FALSE(reply.DecodeBuf(Hex("30 50 00 00 00 00 00 00 00 00 00 00")));
  // Cut-off or missing items still have the form of a message.
  EXPECT_TRUE(reply.DecodeBuf(Hex("30 00")));
  EXPECT_EQ(reply.FCommunity, "");
  // The outer length of 5 is right, but the community claims 9 octets and none are left. The
  // version read before the cut is kept.
  EXPECT_TRUE(reply.DecodeBuf(Hex("30 05 02 01 01 04 09")));
  EXPECT_EQ(reply.FVersion, SNMP_V2C);
  EXPECT_EQ(reply.MIBCount(), 0);
}

TEST(SNMPRec, BindingsWithEmptyNamesAreDroppedAndTheFirstOfTwinsWins) {
  TSNMPRec reply;
  // The three bindings are a name of length zero with value 9, then 1.3 twice with values 1 and 2.
  // The first is dropped. Both twins stay in the list, hence a count of 2, and MIBGet stops at the
  // earlier one.
  ASSERT_TRUE(reply.DecodeBuf(
      Hex("30 26 02 01 00 04 00 A2 1F 02 01 07 02 01 00 02 01 00 30 14 30 05 06 00 02 01 09"
          " 30 05 06 01 2B 02 01 01 30 05 06 01 2B 02 01 02")));
  EXPECT_EQ(reply.FID, 7);
  ASSERT_EQ(reply.MIBCount(), 2);
  EXPECT_EQ(reply.MIBGet("1.3"), "1");
}

TEST(SNMPRec, ValueItemsFollowTheValueType) {
  struct Case {
    int32_t Type;
    const char* Value;
    const char* Item;
  };
  // Malformed values are encoded, not rejected. Text that is no number becomes 0. In an address a
  // missing or unreadable part becomes 0, 257 comes out as 01 and a fifth part is ignored. The
  // type 0x144 goes out as the single octet 44 with the value's text copied as it is.
  for (const auto& c :
       std::initializer_list<Case>{{ASN1_ENUM, "5", "0A 01 35"},
                                   {ASN1_INT, "not a number", "02 01 00"},
                                   {ASN1_INT, "-2", "02 04 FF FF FF FE"},
                                   {ASN1_IPADDR, "10.1.2", "40 04 0A 01 02 00"},
                                   {ASN1_IPADDR, " 192 .168. x.257.9", "40 04 C0 A8 00 01"},
                                   {ASN1_COUNTER, "200", "41 01 C8"},
                                   {ASN1_TIMETICKS, "4294967295", "43 01 00"},
                                   {ASN1_GAUGE, "-1", "42 04 FF FF FF FF"},
                                   {ASN1_OBJID, "1.3.6", "06 02 2B 06"},
                                   {ASN1_NULL, "x", "05 00"},
                                   {ASN1_OCTSTR, "ab", "04 02 61 62"},
                                   {0x144, "z", "44 01 7A"}}) {
    TSNMPRec query;
    query.FPDUType = PDUSetRequest;
    query.MIBAdd("1.3", c.Value, c.Type);
    const std::string message = query.EncodeBuf();
    // The value is the last item of the last binding, so it ends the message. Cutting off as many
    // octets as the expected item has makes parsing of the outer headers unnecessary.
    const std::string tail = ToHex(message.substr(message.size() - Hex(c.Item).size()));
    EXPECT_EQ(tail, c.Item) << c.Value;
  }
}

TEST(SNMPRec, EveryKindOfValueSurvivesARoundTrip) {
  TSNMPRec query;
  query.FVersion = SNMP_V2C;
  // The explicit length keeps the zero octet and what follows it; a plain literal would end at the
  // zero. The community must survive as octets, not as a C string.
  query.FCommunity = std::string("c\0mm", 4);
  query.FPDUType = PDUGetBulkRequest;
  query.FErrorStatus = 0;  // non-repeaters
  query.FErrorIndex = 10;  // max-repetitions
  query.FID = 0x12345678;
  // 70000 is 0x011170, too large for two length octets, and the sequences around the value need
  // the long form as well.
  const std::string blob(70000, '\xAB');  // three length octets
  query.MIBAdd("1.3.6.1.2.1.1.1.0", blob, ASN1_OCTSTR);
  query.MIBAdd("1.3.6.1.2.1.1.3.0", "-1", ASN1_TIMETICKS);
  query.MIBAdd("1.3.6.1.2.1.4.20.1.1.10.0.0.1", "10.0.0.1", ASN1_IPADDR);
  query.MIBAdd("1.3.6.1.2.1.1.2.0", "1.3.6.1.4.1.99999.1", ASN1_OBJID);
  query.MIBAdd("1.3.6.1.2.1.2.2.1.8.1", "-2147483648", ASN1_INT);
  TSNMPRec reply;
  ASSERT_TRUE(reply.DecodeBuf(query.EncodeBuf()));
  EXPECT_EQ(reply.FVersion, SNMP_V2C);
  EXPECT_EQ(reply.FCommunity, query.FCommunity);
  EXPECT_EQ(reply.FPDUType, PDUGetBulkRequest);
  EXPECT_EQ(reply.FErrorIndex, 10);
  EXPECT_EQ(reply.FID, 0x12345678);
  ASSERT_EQ(reply.MIBCount(), 5);
  // Compared by index, so the order of the bindings is checked along with their contents.
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(reply.MIBByIndex(i)->FOID, query.MIBByIndex(i)->FOID);
    EXPECT_EQ(reply.MIBByIndex(i)->FValue, query.MIBByIndex(i)->FValue);
    EXPECT_EQ(reply.MIBByIndex(i)->FValueType, query.MIBByIndex(i)->FValueType);
  }
}

TEST(SNMPRec, VersionOneTrapRoundTrip) {
  TSNMPRec trap;
  trap.FPDUType = PDUTrap;
  trap.FOldTrapEnterprise = "1.3.6.1.4.1.99999";
  trap.FOldTrapHost = "192.0.2.7";
  trap.FOldTrapGen = 6;
  trap.FOldTrapSpec = 42;
  trap.FOldTrapTimeTicks = -5;
  trap.MIBAdd("1.3.6.1.2.1.2.2.1.8.3", "2", ASN1_INT);
  // Taken before EncodeBuf, which advances FID for a trap too, although the version 1 trap PDU has
  // no field for a request-id.
  const int32_t id = trap.FID;
  TSNMPRec in;
  ASSERT_TRUE(in.DecodeBuf(trap.EncodeBuf()));
  EXPECT_EQ(trap.FID, id + 1);
  EXPECT_EQ(in.FPDUType, PDUTrap);
  EXPECT_EQ(in.FOldTrapEnterprise, trap.FOldTrapEnterprise);
  EXPECT_EQ(in.FOldTrapHost, trap.FOldTrapHost);
  EXPECT_EQ(in.FOldTrapGen, 6);
  EXPECT_EQ(in.FOldTrapSpec, 42);
  EXPECT_EQ(in.FOldTrapTimeTicks, -5);
  EXPECT_EQ(in.MIBGet("1.3.6.1.2.1.2.2.1.8.3"), "2");
}

TEST(SNMPRec, ClearKeepsRequestIdSizeAndSecuritySettings) {
  TSNMPRec rec;
  rec.FCommunity = "x";
  rec.FMaxSize = 999;
  rec.FPassword = "secret-a";
  rec.FPrivPassword = "secret-p";
  rec.FAuthMode = AuthSHA1;
  rec.FPrivMode = PrivAES;
  rec.MIBAdd("1.3", "", ASN1_NULL);
  // Two encodings move FID from 1 to 3, so a Clear that reset the id to its starting value would
  // be noticed.
  rec.EncodeBuf();
  rec.EncodeBuf();
  rec.Clear();
  EXPECT_EQ(rec.FID, 3);
  EXPECT_EQ(rec.FCommunity, DefaultCommunity);
  EXPECT_EQ(rec.MIBCount(), 0);
  EXPECT_EQ(rec.FMaxSize, 999);
  EXPECT_EQ(rec.FPassword, "secret-a");
  EXPECT_EQ(rec.FPrivPassword, "secret-p");
  EXPECT_EQ(rec.FAuthMode, AuthSHA1);
  EXPECT_EQ(rec.FPrivMode, PrivAES);
  // The bounds leave room for one more increment in a signed 32-bit counter.
  EXPECT_GE(rec.FPrivSaltCounter, 0);
  EXPECT_LT(rec.FPrivSaltCounter, 2147483647);
}

TEST(SNMPRec, BindingListByIndex) {
  TSNMPRec rec;
  rec.MIBAdd("1.1", "a", ASN1_OCTSTR);
  rec.MIBAdd("1.2", "b", ASN1_OCTSTR);
  EXPECT_EQ(rec.MIBByIndex(2), nullptr);
  EXPECT_EQ(rec.MIBByIndex(-1), nullptr);
  // Deleting outside the list is ignored, just as reading outside it returns a null pointer.
  // Deleting index 0 moves the later bindings down by one.
  rec.MIBDelete(5);
  rec.MIBDelete(-1);
  EXPECT_EQ(rec.MIBCount(), 2);
  rec.MIBDelete(0);
  ASSERT_EQ(rec.MIBCount(), 1);
  EXPECT_EQ(rec.MIBByIndex(0)->FOID, "1.2");
}

TEST(SNMPRecV3, HeaderAtNoAuthNoPrivRoundTrips) {
  TSNMPRec query;
  query.FVersion = SNMP_V3;
  query.FID = 77;
  query.FMaxSize = 65507;
  query.FFlagReportable = true;
  query.FAuthEngineID = Hex("80 00 1F 88 80 01 02 03 04");
  query.FAuthEngineBoots = 3;
  query.FAuthEngineTime = 1000;
  query.FUserName = "operator";
  query.FContextName = "ctx";
  query.FPDUType = PDUGetRequest;
  query.MIBAdd("1.3.6.1.2.1.1.1.0", "", ASN1_NULL);
  // The expectations on query that follow depend on this call, since encoding fills in the context
  // engine id.
  const std::string message = query.EncodeBuf();
  // The context engine falls back to the authoritative engine and stays.
  EXPECT_EQ(query.FContextEngineID, query.FAuthEngineID);
  EXPECT_NE(message.find(Hex("04 01 04 02 01 03")), std::string::npos) << "flags 04, model 3";

  TSNMPRec reply;
  ASSERT_TRUE(reply.DecodeBuf(message));
  EXPECT_EQ(reply.FVersion, SNMP_V3);
  EXPECT_EQ(reply.FMaxSize, 65507);
  EXPECT_TRUE(reply.FFlagReportable);
  EXPECT_EQ(reply.FFlags, NoAuthNoPriv);
  EXPECT_EQ(reply.FAuthEngineID, query.FAuthEngineID);
  EXPECT_EQ(reply.FAuthEngineBoots, 3);
  EXPECT_EQ(reply.FAuthEngineTime, 1000);
  // Decoding notes the local tick count beside the engine time. That stamp is what a later
  // encoding needs to advance the time.
  EXPECT_NE(reply.FAuthEngineTimeStamp, 0u);
  EXPECT_EQ(reply.FUserName, "operator");
  EXPECT_EQ(reply.FContextEngineID, query.FAuthEngineID);
  EXPECT_EQ(reply.FContextName, "ctx");
  EXPECT_EQ(reply.FPDUType, PDUGetRequest);
  EXPECT_EQ(reply.FID, 77);
  EXPECT_EQ(reply.MIBCount(), 1);
}

// The octet is a sum of bits: 1 for authentication, 2 for privacy and 4 for reportable. AuthPriv
// with reportable is therefore 1 + 2 + 4 = 07.
TEST(SNMPRecV3, FlagsOctetBySecurityLevel) {
  struct Case {
    TV3Flags Flags;
    bool Reportable;
    const char* Octet;
  };
  for (const auto& c : std::initializer_list<Case>{{NoAuthNoPriv, false, "00"},
                                                   {NoAuthNoPriv, true, "04"},
                                                   {AuthNoPriv, false, "01"},
                                                   {AuthPriv, true, "07"}}) {
    TSNMPRec query;
    query.FVersion = SNMP_V3;
    query.FFlags = c.Flags;
    query.FFlagReportable = c.Reportable;
    query.FPassword = "authpassword";
    query.FPrivPassword = "privpassword";
    query.FAuthEngineID = Hex("80 00 00 01");
    const std::string message = query.EncodeBuf();
    // msgGlobalData: msgID 1, max size 1472, then the flags octet string.
    const std::string global = Hex("02 01 01 02 02 05 C0 04 01") + Hex(c.Octet);
    EXPECT_NE(message.find(global), std::string::npos) << c.Octet << ": " << ToHex(message);
  }
}

TEST(SNMPRecV3, EngineTimeAdvancesWithTheTicksSinceItWasLearned) {
  TSNMPRec query;
  query.FVersion = SNMP_V3;
  query.FAuthEngineTime = 5000;
  // Pretends the time was learned 300000 ms ago. That is 300 s, so 5000 must go out as 5300; the
  // upper bound of 5301 allows for a second ticking over during the test.
  query.FAuthEngineTimeStamp = platform::TickCount32() - 300000;
  TSNMPRec reply;
  ASSERT_TRUE(reply.DecodeBuf(query.EncodeBuf()));
  EXPECT_GE(reply.FAuthEngineTime, 5300);
  EXPECT_LE(reply.FAuthEngineTime, 5301);
}

TEST(SNMPRecV3, AuthenticatedMessageIsRefusedWithoutTheRightPassword) {
  TSNMPRec query;
  query.FVersion = SNMP_V3;
  query.FFlags = AuthNoPriv;
  query.FPassword = "right password";
  query.FAuthEngineID = Hex("80 00 00 01 02");
  query.FUserName = "u";
  query.FPDUType = PDUGetRequest;
  query.MIBAdd("1.3.6.1.2.1.1.5.0", "", ASN1_NULL);
  const std::string message = query.EncodeBuf();
  // Twelve octets is the length to which HMAC-MD5-96 and HMAC-SHA-96 cut their digest.
  ASSERT_EQ(query.FAuthKey.size(), 12u);
  TSNMPRec reply;
  reply.FPassword = "right password";
  // The control case: the unchanged message is accepted with the right password, so the refusals
  // below come from the one thing altered in each.
  EXPECT_TRUE(reply.DecodeBuf(message));
  EXPECT_EQ(reply.MIBCount(), 1);
  reply.FPassword = "wrong password";
  EXPECT_FALSE(reply.DecodeBuf(message));
  std::string tampered = message;
  // Flips the lowest bit of the last octet, which belongs to the binding and not to the security
  // header. The digest covers the whole message, so even the right password must not get it
  // accepted.
  tampered.back() ^= 1;
  reply.FPassword = "right password";
  EXPECT_FALSE(reply.DecodeBuf(tampered));
}

// Whatever arrives, decoding stays inside the buffer (the sanitizer build
// checks that) and the binding loop ends.
TEST(SNMPRec, EveryPrefixAndBitFlipOfAMessageDecodesSafely) {
  TSNMPRec query;
  query.FVersion = SNMP_V2C;
  query.FPDUType = PDUGetResponse;
  // 130 octets do not fit the short length form, so the cuts and flips below also hit long-form
  // lengths.
  query.MIBAdd("1.3.6.1.2.1.1.1.0", std::string(130, 'x'), ASN1_OCTSTR);
  query.MIBAdd("1.3.6.1.2.1.1.3.0", "12345", ASN1_TIMETICKS);
  const std::string message = query.EncodeBuf();
  TSNMPRec reply;
  // From the empty string up to the whole message. The results are ignored here, since a damaged
  // message may still have the form of one.
  for (size_t n = 0; n <= message.size(); ++n) reply.DecodeBuf(message.substr(0, n));
  for (size_t i = 0; i < message.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = message;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      reply.DecodeBuf(flipped);
    }
  // The same record has just taken all the damaged messages, so this also shows that nothing they
  // left behind disturbs a good one.
  ASSERT_TRUE(reply.DecodeBuf(message));
  EXPECT_EQ(reply.MIBGet("1.3.6.1.2.1.1.3.0"), "12345");
}

}  // namespace
