// libFuzzer entry over the reader of received SNMP datagrams: the message
// record's DecodeBuf and the flat item walk it is built on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/reference_decode.h"
#include "snmp/asn1util.h"
#include "snmp/snmp_rec.h"

namespace {

struct V3User {
  TV3Auth AuthMode;
  const char* AuthPass;
  TV3Priv PrivMode;
  const char* PrivPass;
};

// The users of the recorded seeds (fuzz/make_corpus.py), so that their
// authenticated and encrypted datagrams pass the code check and decrypt.
constexpr V3User kSeedUsers[] = {
    {AuthSHA1, "seed-auth-pass-1", PrivAES, "seed-priv-pass-1"},
    {AuthMD5, "seed-auth-pass-2", PrivDES, "seed-priv-pass-2"},
};

// A reply record as the sender leaves it before a decode: the port monitor's
// holds no passwords, a version 3 client's holds its user's.
void DecodeAs(const std::string& Datagram, const V3User* User) {
  TSNMPRec reply;
  if (User != nullptr) {
    reply.FAuthMode = User->AuthMode;
    reply.FPassword = User->AuthPass;
    reply.FPrivMode = User->PrivMode;
    reply.FPrivPassword = User->PrivPass;
  }
  const bool accepted = reply.DecodeBuf(Datagram);
  if (User == nullptr) {
    // The port monitor's record must read exactly what the plain flat reading gives.
    ReferenceMessage expected;
    const bool expectedAccepted = ReferenceDecode(Datagram, expected);
    const char* difference = accepted != expectedAccepted ? "accepted"
                             : accepted                   ? FirstDifference(expected, reply)
                                                          : nullptr;
    if (difference != nullptr) {
      std::fprintf(stderr, "DecodeBuf differs from the flat reading in: %s\n", difference);
      std::abort();
    }
  }
  if (!accepted) return;
  // What a caller does next with an accepted reply.
  for (int32_t i = 0; i < reply.MIBCount(); ++i) {
    const TSNMPMib* mib = reply.MIBByIndex(i);
    if (mib == nullptr || mib->FOID.empty()) std::abort();
    volatile size_t seen = reply.MIBGet(mib->FOID).size();
    (void)seen;
  }
}

// Every call either moves the position on or leaves it where it was, never
// backwards; a position that stays put ends the walk.
void WalkItems(const std::string& Datagram) {
  int32_t pos = 1;
  int32_t type = 0;
  for (size_t calls = 0; calls <= Datagram.size(); ++calls) {
    const int32_t before = pos;
    const std::string value = ASNItem(pos, Datagram, type);
    if (pos < before) std::abort();
    if (type < 0 || type > 0xFF) std::abort();
    if (pos == before) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string datagram(reinterpret_cast<const char*>(Data), Size);
  DecodeAs(datagram, nullptr);
  for (const V3User& user : kSeedUsers) DecodeAs(datagram, &user);
  WalkItems(datagram);
  return 0;
}
