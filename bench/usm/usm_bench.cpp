// Pass2Key against the floor it cannot beat (one digest of 1,048,576 octets held
// in memory), and a whole authenticated, encrypted GET against the local snmpd.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "snmp/asn1util.h"
#include "snmp/crypto.h"
#include "snmp/snmp_send.h"
#include "snmp/usm.h"
#include "tests/snmp/snmpd_fixture.h"

namespace {

// The length is given because the value holds zero octets: built from the pointer alone, the
// string would end at the first of them and keep one octet instead of 13.
const std::string kEngine("\x80\x00\x1f\x88\x80\xe9\x63\x00\x00\xd6\x1f\xf4\x49", 13);

// The input is filled before the timed loop, so an iteration is one digest call and little else.
// DoNotOptimize keeps that call from being dropped as unused.
void BareDigest(benchmark::State& state, crypto::DigestAlgo algo) {
  const std::string mebibyte(1048576, 'p');
  std::string out;
  for (auto _ : state) {
    crypto::Digest(algo, mebibyte, out);
    benchmark::DoNotOptimize(out);
  }
}

// The inputs stay the same in each iteration; the time above BareDigest for the same algorithm is
// what Pass2Key adds to the hashing.
void Pass2KeyOf(benchmark::State& state, TV3Auth mode) {
  std::string key;
  for (auto _ : state) {
    key = Pass2Key(mode, kEngine, "maplesyrup");
    benchmark::DoNotOptimize(key);
  }
}

// One agent for the whole run, started on first use.
SnmpdFixture* Agent() {
  // The initialiser runs once, and a failed start is kept as null, so later callers skip too
  // instead of trying again. A run whose filter leaves out AuthPrivGet starts no agent.
  static std::unique_ptr<SnmpdFixture> agent = [] {
    auto started = std::make_unique<SnmpdFixture>();
    // Names, protocols and passphrases must agree with the AuthPrivGet registrations at the end;
    // change both together.
    const bool ok = started->Start({"createUser benchmd5des MD5 bench-auth-1 DES bench-priv-1",
                                    "createUser benchshaaes SHA bench-auth-2 AES bench-priv-2",
                                    "rouser benchmd5des priv", "rouser benchshaaes priv"},
                                   60, 99);
    return ok ? std::move(started) : nullptr;
  }();
  return agent.get();
}

void AuthPrivGet(benchmark::State& state, const char* user, TV3Auth auth, TV3Priv priv,
                 const char* auth_pass, const char* priv_pass) {
  SnmpdFixture* agent = Agent();
  if (!agent) {
    state.SkipWithError("snmpd did not start");
    return;
  }
  for (auto _ : state) {
    // Built anew in each iteration, so the setup counts in the figure and nothing held in the
    // sender carries over to the next GET.
    TSNMPSend sender;
    sender.TargetHost = agent->Address;
    sender.TargetPort = agent->Port;
    sender.Timeout = 3000;
    TSNMPRec& q = sender.Query();
    q.FVersion = SNMP_V3;
    q.FPDUType = PDUGetRequest;
    q.FFlagReportable = true;
    q.FFlags = AuthPriv;
    q.FUserName = user;
    q.FAuthMode = auth;
    q.FPrivMode = priv;
    q.FPassword = auth_pass;
    q.FPrivPassword = priv_pass;
    q.MIBAdd("1.3.6.1.2.1.1.1.0", "", ASN1_NULL);
    if (!sender.SendRequest()) {
      // SkipWithError does not leave the loop by itself; the return does.
      state.SkipWithError("GET failed");
      return;
    }
  }
}

// Each floor is registered just before the Pass2Key case of the same algorithm, so the two stand
// together in the table.
BENCHMARK_CAPTURE(BareDigest, MD5_1MiB, crypto::DigestAlgo::MD5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Pass2KeyOf, MD5, AuthMD5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareDigest, SHA1_1MiB, crypto::DigestAlgo::SHA1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Pass2KeyOf, SHA1, AuthSHA1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareDigest, SHA224_1MiB, crypto::DigestAlgo::SHA224)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Pass2KeyOf, SHA224, AuthSHA224)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareDigest, SHA256_1MiB, crypto::DigestAlgo::SHA256)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Pass2KeyOf, SHA256, AuthSHA256)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareDigest, SHA384_1MiB, crypto::DigestAlgo::SHA384)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Pass2KeyOf, SHA384, AuthSHA384)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareDigest, SHA512_1MiB, crypto::DigestAlgo::SHA512)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Pass2KeyOf, SHA512, AuthSHA512)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AuthPrivGet, SHA_AES, "benchshaaes", AuthSHA1, PrivAES, "bench-auth-2",
                  "bench-priv-2")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AuthPrivGet, MD5_DES, "benchmd5des", AuthMD5, PrivDES, "bench-auth-1",
                  "bench-priv-1")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
