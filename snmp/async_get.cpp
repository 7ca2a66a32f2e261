// The GET of one object identifier on the datagram loop: the request as the
// one-shot GET builds it, and its answer told by the same rule.
#include "snmp/async_get.h"

#include <memory>
#include <utility>

#include "snmp/asn1util.h"
#include "snmp/reply_match.h"
#include "snmp/request_id.h"
#include "snmp/snmp_rec.h"

void StartGet(platform::DatagramLoop& loop, const std::string& oid, const std::string& community,
              const std::string& host, const std::string& port, int32_t timeoutMs, GetDone done) {
  auto query = std::make_shared<TSNMPRec>();
  query->Clear();
  query->FCommunity = community;
  query->FPDUType = PDUGetRequest;
  query->MIBAdd(oid, "", ASN1_NULL);
  // Every request its own id, so an answer to another one cannot pass for it.
  const int32_t sentId = NextRequestId();
  query->FID = sentId;
  struct Answer {
    bool ok = false;
    std::string value;
  };
  auto answer = std::make_shared<Answer>();
  loop.Start(
      host, port, query->EncodeBuf(), timeoutMs,
      [answer, query, sentId, oid](const std::string& datagram) {
        // Only the answer to this request counts; anything else from the
        // element is dropped while the wait goes on.
        TSNMPRec reply;
        if (!reply.DecodeBuf(datagram) || !AnswersQuery(*query, sentId, reply)) return false;
        answer->ok = true;
        answer->value = reply.MIBGet(oid);
        return true;
      },
      [answer, done = std::move(done)](platform::ExchangeEnd end) {
        const bool ok = end == platform::ExchangeEnd::Answered && answer->ok;
        done(ok, ok ? answer->value : std::string());
      });
}
