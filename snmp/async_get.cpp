// The GET of one object identifier on the datagram loop: the request as the
// one-shot GET builds it, and its answer taken as the one-shot GET takes it.
#include "snmp/async_get.h"

#include <memory>
#include <utility>

#include "snmp/asn1util.h"
#include "snmp/snmp_rec.h"

void StartGet(platform::DatagramLoop& loop, const std::string& oid, const std::string& community,
              const std::string& host, const std::string& port, int32_t timeoutMs, GetDone done) {
  TSNMPRec query;
  query.Clear();
  query.FCommunity = community;
  query.FPDUType = PDUGetRequest;
  query.MIBAdd(oid, "", ASN1_NULL);
  struct Answer {
    bool ok = false;
    std::string value;
  };
  auto answer = std::make_shared<Answer>();
  loop.Start(
      host, port, query.EncodeBuf(), timeoutMs,
      [answer, oid](const std::string& datagram) {
        // The first datagram from the element is its answer; one that does
        // not decode leaves the GET without a value.
        TSNMPRec reply;
        answer->ok = reply.DecodeBuf(datagram);
        if (answer->ok) answer->value = reply.MIBGet(oid);
        return true;
      },
      [answer, done = std::move(done)](platform::ExchangeEnd end) {
        const bool ok = end == platform::ExchangeEnd::Answered && answer->ok;
        done(ok, ok ? answer->value : std::string());
      });
}
