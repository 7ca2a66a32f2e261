// Pass2Key against the floor it cannot beat: one digest of 1,048,576 octets
// held in memory, for MD5 and SHA-1, in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "snmp/crypto.h"
#include "snmp/usm.h"

namespace {

const std::string kEngine("\x80\x00\x1f\x88\x80\xe9\x63\x00\x00\xd6\x1f\xf4\x49", 13);

void BareDigest(benchmark::State& state, crypto::DigestAlgo algo) {
  const std::string mebibyte(1048576, 'p');
  std::string out;
  for (auto _ : state) {
    crypto::Digest(algo, mebibyte, out);
    benchmark::DoNotOptimize(out);
  }
}

void Pass2KeyOf(benchmark::State& state, TV3Auth mode) {
  std::string key;
  for (auto _ : state) {
    key = Pass2Key(mode, kEngine, "maplesyrup");
    benchmark::DoNotOptimize(key);
  }
}

BENCHMARK_CAPTURE(BareDigest, MD5_1MiB, crypto::DigestAlgo::MD5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Pass2KeyOf, MD5, AuthMD5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareDigest, SHA1_1MiB, crypto::DigestAlgo::SHA1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Pass2KeyOf, SHA1, AuthSHA1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
