// Cost of the SNMP client's one road (encode a GET, decode the answer, one
// SNMPGet over loopback) beside its floors, with the ratios printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/snmp/loopback_udp.h"
#include "bench/snmp/messages.h"
#include "snmp/asn1util.h"
#include "snmp/snmp_get.h"
#include "snmp/snmp_rec.h"

namespace {

void EncodeGetRequest(benchmark::State& state) {
  TSNMPRec query;
  query.FCommunity = kCommunity;
  query.FPDUType = PDUGetRequest;
  query.MIBAdd(kOperStatusOid, "", ASN1_NULL);
  std::string octets;
  for (auto _ : state) {
    query.FID = 1;
    octets = query.EncodeBuf();
    benchmark::DoNotOptimize(octets);
  }
  if (octets != GetRequestOctets()) state.SkipWithError("EncodeBuf wrote other octets");
}

void DecodeGetResponse(benchmark::State& state) {
  const std::string& octets = GetResponseOctets();
  TSNMPRec reply;
  bool ok = true;
  for (auto _ : state) {
    ok &= reply.DecodeBuf(octets);
    benchmark::DoNotOptimize(reply);
  }
  if (!ok || reply.MIBGet(kOperStatusOid) != "1")
    state.SkipWithError("DecodeBuf read something else");
}

// SNMPGet always asks port 161: the responder takes it on a free 127.0.0.x.
LoopbackResponder* Element() {
  static std::unique_ptr<LoopbackResponder> element = [] {
    auto started = std::make_unique<LoopbackResponder>();
    return started->Start(1, 161, 200, 239) ? std::move(started) : nullptr;
  }();
  return element.get();
}

void SNMPGetRoundTrip(benchmark::State& state) {
  LoopbackResponder* element = Element();
  if (element == nullptr) {
    state.SkipWithError("no free 127.0.0.x:161 for the responder");
    return;
  }
  std::string value;
  for (auto _ : state) {
    if (!SNMPGet(kOperStatusOid, kCommunity, element->Address, 2000, value) || value != "1") {
      state.SkipWithError("SNMPGet failed");
      return;
    }
  }
}

void BareUdpFreshSocket(benchmark::State& state) {
  LoopbackResponder* element = Element();
  if (element == nullptr) {
    state.SkipWithError("no free 127.0.0.x:161 for the responder");
    return;
  }
  std::string reply;
  for (auto _ : state) {
    if (!BareUdpRoundTrip(element->Address, element->Port, GetRequestOctets(), reply, 2000)) {
      state.SkipWithError("bare round trip failed");
      return;
    }
  }
  // The canned request carries request-id 1 and the element's answer to it
  // is the canned response: otherwise the floor and the GET see different
  // responders, or the decode benchmark reads a reply no element sends.
  if (reply != GetResponseOctets())
    state.SkipWithError("the responder's answer differs from the canned GetResponse");
}

BENCHMARK(EncodeGetRequest)->Name("EncodeBuf/v1_GetRequest_1_binding");
BENCHMARK(DecodeGetResponse)->Name("DecodeBuf/v1_GetResponse_INTEGER");
BENCHMARK(SNMPGetRoundTrip)
    ->Name("SNMPGet/loopback_round_trip")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BareUdpFreshSocket)
    ->Name("Floor/bare_udp_fresh_socket")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The usual table, then how each figure compares with its floor or peer.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the table is mostly read from logs and files.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Single runs, or the median when repetitions were asked for.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred) continue;
      // Round trips count in wall time (they wait on the responder), the
      // codec in CPU time, so that a busy machine disturbs the ratios less.
      const bool wall = !run.run_name.time_type.empty();
      const double perOp = wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
      FNanoseconds[run.run_name.function_name] =
          perOp * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (round trips in wall time, codec in CPU time):\n");
    Ratio("SNMPGet/loopback_round_trip", "Floor/bare_udp_fresh_socket", "target <= 1.5");
#ifdef TRESK_BENCH_NETSNMP
    Ratio("EncodeBuf/v1_GetRequest_1_binding", "NetSnmp/build_v1_GetRequest",
          "target < 1, aim 0.5");
    Ratio("DecodeBuf/v1_GetResponse_INTEGER", "NetSnmp/parse_v1_GetResponse",
          "target < 1, aim 0.5");
#else
    std::printf("  (net-snmp's library was not found at build time: no codec ratios)\n");
#endif
  }

 private:
  void Ratio(const std::string& Ours, const std::string& Base, const char* Target) {
    const auto ours = FNanoseconds.find(Ours);
    const auto base = FNanoseconds.find(Base);
    if (ours == FNanoseconds.end() || base == FNanoseconds.end() || base->second <= 0) {
      std::printf("  %-34s / %-30s  not measured\n", Ours.c_str(), Base.c_str());
      return;
    }
    std::printf("  %-34s / %-30s  %6.2f  (%s)\n", Ours.c_str(), Base.c_str(),
                ours->second / base->second, Target);
  }

  std::map<std::string, double> FNanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
