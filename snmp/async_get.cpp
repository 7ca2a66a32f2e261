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
              const std::string& host, const std::string& port, int32_t timeoutMs, int retries,
              GetDone done) {
  // What both calls of the exchange share, in one allocation.
  struct Get {
    TSNMPRec query;
    int32_t sentId = 0;
    bool ok = false;
    std::string value;
    GetDone done;
  };
  auto get = std::make_shared<Get>();
  get->query.Clear();
  get->query.FCommunity = community;
  get->query.FPDUType = PDUGetRequest;
  get->query.MIBAdd(oid, "", ASN1_NULL);
  // Every request its own id, so an answer to another one cannot pass for it.
  get->sentId = NextRequestId();
  get->query.FID = get->sentId;
  get->done = std::move(done);
  loop.Start(
      host, port, get->query.EncodeBuf(), timeoutMs, retries,
      [get](const std::string& datagram) {
        // Only the answer to this request counts; anything else from the
        // element is dropped while the wait goes on.
        TSNMPRec reply;
        if (!reply.DecodeBuf(datagram) || !AnswersQuery(get->query, get->sentId, reply))
          return false;
        get->ok = true;
        get->value = reply.MIBGet(get->query.FSNMPMibList.front().FOID);
        return true;
      },
      [get](platform::ExchangeEnd end) {
        if (end == platform::ExchangeEnd::NotSent) return get->done(GetEnd::NotSent, {});
        const bool ok = end == platform::ExchangeEnd::Answered && get->ok;
        get->done(ok ? GetEnd::Answered : GetEnd::NoAnswer, ok ? get->value : std::string());
      });
}
