// The peer's figures for the same two messages: net-snmp's library building
// the version 1 GetRequest and parsing the GetResponse (benchmark-only).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "bench/snmp/messages.h"

namespace {

// Once per run, without the host's configuration files or MIB modules, which
// the library would otherwise read (and complain about) at start.
netsnmp_session* Session() {
  static netsnmp_session* session = [] {
    setenv("MIBS", "", 1);
    setenv("MIBDIRS", "/nonexistent", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    init_snmp("tresk-bench");
    static netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_1;
    return &s;
  }();
  return session;
}

void BuildGetRequest(benchmark::State& state) {
  netsnmp_session* session = Session();
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  pdu->version = SNMP_VERSION_1;
  pdu->reqid = 1;
  pdu->community = reinterpret_cast<u_char*>(strdup(kCommunity.c_str()));
  pdu->community_len = kCommunity.size();
  const oid name[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 8, 3};
  snmp_add_null_var(pdu, name, sizeof name / sizeof name[0]);
  size_t capacity = 1472;
  auto* packet = static_cast<u_char*>(malloc(capacity));
  size_t length = 0;
  int status = 0;
  for (auto _ : state) {
    length = 0;
    status |= snmp_build(&packet, &capacity, &length, session, pdu);
    benchmark::DoNotOptimize(packet);
  }
  // Built from the end of the buffer backwards.
  const std::string built(reinterpret_cast<const char*>(packet + capacity - length), length);
  if (status != 0 || built != GetRequestOctets())
    state.SkipWithError("net-snmp built other octets");
  free(packet);
  snmp_free_pdu(pdu);
}

void ParseGetResponse(benchmark::State& state) {
  netsnmp_session* session = Session();
  std::string octets = GetResponseOctets();
  long value = 0;
  int status = 0;
  for (auto _ : state) {
    auto* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    status |=
        snmp_parse(nullptr, session, pdu, reinterpret_cast<u_char*>(octets.data()), octets.size());
    if (pdu->variables != nullptr) value = *pdu->variables->val.integer;
    snmp_free_pdu(pdu);
  }
  if (status != 0 || value != 1) state.SkipWithError("net-snmp read something else");
}

BENCHMARK(BuildGetRequest)->Name("NetSnmp/build_v1_GetRequest");
BENCHMARK(ParseGetResponse)->Name("NetSnmp/parse_v1_GetResponse");

}  // namespace
