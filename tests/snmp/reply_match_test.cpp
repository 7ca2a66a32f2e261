// The answer rule on decoded records: which reply answers which request,
// for the cases scripted peers do not reach (version 3, error answers).
#include <gtest/gtest.h>

#include "snmp/asn1util.h"
#include "snmp/reply_match.h"

namespace {

// Checks the answer rule on records built in memory, with no socket and no encoding. A single
// table drives it: a row names the version and PDU type of the query and describes the reply by
// what differs from a plain version 1 answer. Query and Build turn the two halves into records,
// and AnswersQuery gets them together with the id the request was sent with. The verdict is
// compared with the row's last column.
const std::string Asked = "1.3.6.1.2.1.2.2.1.8.3";
constexpr int32_t Sent = 4711;

// FID stays at its default here. Encoding moves a record's FID on to the next request, so the id
// that went out is handed to AnswersQuery as a separate argument.
TSNMPRec Query(int32_t Version, int32_t PDUType) {
  TSNMPRec query;
  query.FVersion = Version;
  query.FPDUType = PDUType;
  query.MIBAdd(Asked, "", ASN1_NULL);
  return query;
}

// The defaults form a correct version 1 answer to Query. A row overrides what it needs with
// designated initializers, which C++ requires in the order of these fields. MsgID starts at 0, so
// a version 3 reply that should match must set it to Sent.
struct Reply {
  int32_t Version = SNMP_V1;
  int32_t PDUType = PDUGetResponse;
  int32_t Id = Sent;
  int32_t MsgID = 0;
  int32_t ErrorStatus = ENoError;
  std::vector<std::string> Oids{Asked};
};

TSNMPRec Build(const Reply& r) {
  TSNMPRec rec;
  rec.FVersion = r.Version;
  rec.FPDUType = r.PDUType;
  rec.FID = r.Id;
  rec.FMsgID = r.MsgID;
  rec.FErrorStatus = r.ErrorStatus;
  for (const auto& oid : r.Oids) rec.MIBAdd(oid, "1", ASN1_INT);
  return rec;
}

TEST(AnswersQuery, ByVersionPduIdAndObjects) {
  struct Case {
    const char* Name;
    int32_t Version;
    int32_t QueryPDU;
    Reply R;
    bool Answers;
  };
  const std::string other = "1.3.6.1.2.1.2.2.1.8.4";
  // Rows come in contrasting pairs. An empty binding list is refused with ENoError but accepted
  // with ETooBig, while an error that names another object is still refused.
  for (const auto& c : std::vector<Case>{
           {"v1 answer", SNMP_V1, PDUGetRequest, {}, true},
           {"v2c answer", SNMP_V2C, PDUGetRequest, {.Version = SNMP_V2C}, true},
           {"v2c answer to v1", SNMP_V1, PDUGetRequest, {.Version = SNMP_V2C}, false},
           {"v1 answer to v2c", SNMP_V2C, PDUGetRequest, {}, false},
           {"v3 answer to v1", SNMP_V1, PDUGetRequest, {.Version = SNMP_V3, .MsgID = Sent}, false},
           {"other id", SNMP_V1, PDUGetRequest, {.Id = Sent - 1}, false},
           {"report to v1", SNMP_V1, PDUGetRequest, {.PDUType = PDUReport}, false},
           {"request echoed", SNMP_V1, PDUGetRequest, {.PDUType = PDUGetRequest}, false},
           {"other object", SNMP_V1, PDUGetRequest, {.Oids = {other}}, false},
           {"extra object", SNMP_V1, PDUGetRequest, {.Oids = {Asked, other}}, false},
           {"no object", SNMP_V1, PDUGetRequest, {.Oids = {}}, false},
           {"tooBig, no bindings",
            SNMP_V2C,
            PDUGetRequest,
            {.Version = SNMP_V2C, .ErrorStatus = ETooBig, .Oids = {}},
            true},
           {"error, other object",
            SNMP_V1,
            PDUGetRequest,
            {.ErrorStatus = ENoSuchName, .Oids = {other}},
            false},
           // A GetNext answers with the next object: any object will do.
           {"getnext", SNMP_V1, PDUGetNextRequest, {.Oids = {other}}, true},
           {"getnext other id", SNMP_V1, PDUGetNextRequest, {.Id = 1, .Oids = {other}}, false},
           {"v3 answer", SNMP_V3, PDUGetRequest, {.Version = SNMP_V3, .MsgID = Sent}, true},
           {"v3 other msgID", SNMP_V3, PDUGetRequest, {.Version = SNMP_V3, .MsgID = 1}, false},
           // Reports (discovery, refusals) are tied by the msgID alone.
           {"v3 report",
            SNMP_V3,
            PDUGetRequest,
            {.Version = SNMP_V3, .PDUType = PDUReport, .Id = 0, .MsgID = Sent, .Oids = {other}},
            true},
           {"v3 report other msgID",
            SNMP_V3,
            PDUGetRequest,
            {.Version = SNMP_V3, .PDUType = PDUReport, .MsgID = Sent + 1},
            false},
           {"v3 answer other id",
            SNMP_V3,
            PDUGetRequest,
            {.Version = SNMP_V3, .Id = 1, .MsgID = Sent},
            false},
           {"v1 answer to v3", SNMP_V3, PDUGetRequest, {}, false}}) {
    EXPECT_EQ(AnswersQuery(Query(c.Version, c.QueryPDU), Sent, Build(c.R)), c.Answers) << c.Name;
  }
}

}  // namespace
