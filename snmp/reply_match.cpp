// The answer rule: request-ids are random per process and unique among the
// requests in flight, so an answer that names another id belongs to another
// request (a late one, often, on a local port the system gave out again).
#include "snmp/reply_match.h"

#include "snmp/asn1util.h"

namespace {

// Compared as the octets that went out: the query's text may take a form
// the decoder never writes back (a leading dot, say), and the agent's echo of
// those octets still answers it.
bool SameObjects(const TSNMPRec& Query, const TSNMPRec& Reply) {
  if (Query.FSNMPMibList.size() != Reply.FSNMPMibList.size()) return false;
  for (size_t i = 0; i < Query.FSNMPMibList.size(); ++i)
    if (MibToId(Query.FSNMPMibList[i].FOID) != MibToId(Reply.FSNMPMibList[i].FOID)) return false;
  return true;
}

bool AnswersRequestPDU(const TSNMPRec& Query, int32_t SentId, const TSNMPRec& Reply) {
  if (Reply.FPDUType != PDUGetResponse || Reply.FID != SentId) return false;
  if (Query.FPDUType != PDUGetRequest) return true;
  // An error answer may come without bindings (tooBig must); its
  // error-index, not its bindings, says what failed.
  if (Reply.FErrorStatus != ENoError && Reply.FSNMPMibList.empty()) return true;
  return SameObjects(Query, Reply);
}

}  // namespace

bool AnswersQuery(const TSNMPRec& Query, int32_t SentId, const TSNMPRec& Reply) {
  // A reply of another version answers no query of ours, whatever it names:
  // an element speaks the version it was asked in.
  if (Query.FVersion != SNMP_V3)
    return Reply.FVersion == Query.FVersion && AnswersRequestPDU(Query, SentId, Reply);
  if (Reply.FVersion != SNMP_V3 || Reply.FMsgID != SentId) return false;
  // A report's request-id is that of a PDU the agent may not have been
  // able to read (a decryption error): the msgID is what ties it.
  if (Reply.FPDUType == PDUReport) return true;
  return AnswersRequestPDU(Query, SentId, Reply);
}
