// Requests of the tools: the service's sender does the exchange, this file
// adds the tries and turns every way of failing into an operator's message.
#include "tools/common/exchange.h"

#include <cstdio>
#include <utility>

#include "snmp/asn1util.h"
#include "snmp/usm.h"

namespace {

// Where the community's octets sit in a version 1 or 2c message (0-based
// offset and count); nothing for version 3, whose datagrams carry no secret.
std::pair<size_t, size_t> CommunitySpan(const std::string& Octets) {
  // Tag and length take at least two octets; anything shorter, or not a sequence, gets a count of
  // 0, which hides nothing in the dump.
  if (Octets.size() < 2 || static_cast<unsigned char>(Octets[0]) != ASN1_SEQ) return {0, 0};
  // The decoder's positions count from 1, so 2 is the length octet right after the sequence tag.
  // ASNDecLen moves pos past the length, whether it has the short or the long form, to the version
  // item.
  int32_t pos = 2;
  ASNDecLen(pos, Octets);
  int32_t type = 0;
  const std::string version = ASNItem(pos, Octets, type);
  if (type != ASN1_INT || version == "3") return {0, 0};
  const std::string community = ASNItem(pos, Octets, type);
  if (type != ASN1_OCTSTR) return {0, 0};
  // After the item, pos is the 1-based position of the next octet, so pos - 1 is the 0-based end
  // of the community. With one length octet, version 1 and "public", pos is 14 and the span starts
  // at 13 - 6 = 7.
  return {static_cast<size_t>(pos - 1) - community.size(), community.size()};
}

// The community is a password of sorts: the dump shows "**" in its place.
void DumpOctets(const char* Direction, const std::string& Octets) {
  std::fprintf(stderr, "%s %zu octets:\n", Direction, Octets.size());
  // A span of count 0 makes the test below false for every octet, so a version 3 or unreadable
  // datagram is dumped in full.
  const auto [hidden, count] = CommunitySpan(Octets);
  for (size_t i = 0; i < Octets.size(); ++i) {
    const bool secret = i >= hidden && i < hidden + count;
    if (secret)
      std::fprintf(stderr, "%s**", i % 16 == 0 ? "  " : " ");
    else
      std::fprintf(stderr, "%s%02X", i % 16 == 0 ? "  " : " ",
                   static_cast<unsigned char>(Octets[i]));
    // The line ends after sixteen octets or after the last one; joining both tests keeps a length
    // that is a multiple of 16 from printing an empty line.
    if (i % 16 == 15 || i + 1 == Octets.size()) std::fputc('\n', stderr);
  }
}

// Looks up the text by position: the status is the index, so 2 gives noSuchName and 18
// inconsistentName. The order of the table must follow the protocol's numbering.
const char* ErrorStatusReason(int32_t Status) {
  static const char* const reasons[] = {
      "(noError) No Error",
      "(tooBig) Response message would have been too large.",
      "(noSuchName) There is no such variable name in this MIB.",
      "(badValue) The value given has the wrong type or length.",
      "(readOnly) The two parties used do not have access to use the specified SNMP PDU.",
      "(genError) A general failure occured",
      "noAccess",
      "wrongType (The set datatype does not match the data type the agent expects)",
      "wrongLength (The set value has an illegal length from what the agent expects)",
      "wrongEncoding",
      "wrongValue (The set value is illegal or unsupported in some way)",
      "noCreation (That table does not support row creation or that object can not ever be "
      "created)",
      "inconsistentValue (The set value is illegal or unsupported in some way)",
      "resourceUnavailable (This is likely a out-of-memory failure within the agent)",
      "commitFailed",
      "undoFailed",
      "authorizationError (access denied to that object)",
      "notWritable (That object does not support modification)",
      "inconsistentName (That object can not currently be created)"};
  // The status comes from the agent, so both ends are checked before it is used as an index.
  if (Status < 0 || Status >= static_cast<int32_t>(std::size(reasons))) return "Unknown Error";
  return reasons[Status];
}

// The counters of the user-based security model name why a report came back.
std::string ReportReason(const TSNMPRec& Report) {
  const std::string prefix = "1.3.6.1.6.3.15.1.1.";
  // The first variable alone decides the reason; a report without variables leaves the identifier
  // empty and gets its own wording at the end.
  const std::string oid = Report.FSNMPMibList.empty() ? "" : Report.FSNMPMibList[0].FOID;
  static const char* const reasons[] = {
      "",
      "Unsupported security level",
      "Not in time window",
      "Unknown user name",
      "Unknown engine ID",
      "Authentication failure (incorrect password, community or key)",
      "Decryption error"};
  if (oid.rfind(prefix, 0) == 0) {
    // Cuts the counter's number out between the prefix and the final ".0": for
    // 1.3.6.1.6.3.15.1.1.5.0 that is 22 - 19 - 2 = 1 character, "5". With a shorter tail the
    // unsigned length wraps and substr takes what is left, which the size test in the next
    // condition then refuses.
    const int32_t which = StrToIntDef(oid.substr(prefix.size(), oid.size() - prefix.size() - 2), 0);
    if (which >= 1 && which <= 6 && oid.size() > prefix.size() + 2 &&
        oid.compare(oid.size() - 2, 2, ".0") == 0)
      return reasons[which];
  }
  // An identifier outside the six known counters is shown itself, with a leading dot, so that the
  // operator can look it up.
  return "Report " + (oid.empty() ? std::string("without a variable") : "." + oid);
}

// The get ends its timeout line with a full stop, the walk without one.
const char* TimeoutEnd(const std::string& Tool) {
  // Decides by the tool's name: one that contains "walk" gets no full stop.
  return Tool.find("walk") == std::string::npos ? "." : "";
}

}  // namespace

// Sets up the sender itself; the version, community and version 3 security go into the query
// through FillQuery. Without -d the sender's OnDatagram is left as it was.
void AimSender(TSNMPSend& Sender, const GetOptions& Options) {
  Sender.TargetHost = Options.Host;
  Sender.TargetPort = Options.Port;
  Sender.Timeout = Options.TimeoutMs;
  if (Options.Dump) Sender.OnDatagram = DumpOctets;
}

// Writes straight into the sender's own query record, which Exchange then sends, so it has to run
// before Exchange.
void FillQuery(TSNMPSend& Sender, const GetOptions& Options, int32_t PDUType,
               const std::vector<std::string>& Oids) {
  TSNMPRec& query = Sender.Query();
  // MIBAdd below appends, so without the clearing a sender used again would ask for the earlier
  // identifiers too.
  query.Clear();
  query.FVersion = Options.Version;
  query.FCommunity = Options.Community;
  query.FPDUType = PDUType;
  // A GetBulk has non-repeaters and max-repetitions where other PDUs have error status and error
  // index, hence the use of the record's error fields. With 0 non-repeaters the repetitions apply
  // to all the identifiers.
  if (PDUType == PDUGetBulkRequest) {
    query.FErrorStatus = 0;  // non-repeaters
    query.FErrorIndex = Options.Repetitions;
  }
  if (Options.Version == SNMP_V3) {
    query.FUserName = Options.User;
    query.FFlags = Options.Level;
    // The reportable flag asks the agent to answer a refused message with a report, from which
    // Exchange takes its reason.
    query.FFlagReportable = true;
    query.FAuthMode = Options.AuthMode;
    query.FPassword = Options.AuthPass;
    query.FPrivMode = Options.PrivMode;
    query.FPrivPassword = Options.PrivPass;
  }
  // A request carries names alone; null fills the place of each value.
  for (const auto& oid : Oids) query.MIBAdd(oid, "", ASN1_NULL);
}

// Checks in the order user name, authentication, privacy and returns the first problem found. A
// phrase that the chosen level doesn't use is not looked at, so a short -X passes under
// authNoPriv.
std::string PassphraseProblem(const GetOptions& Options, const std::string& Tool) {
  if (Options.Version != SNMP_V3) return {};
  if (Options.User.empty()) return Tool + ": No securityName specified\n";
  // The first letter of What picks the option named in the message: "authentication" gives -A, any
  // other word -X.
  const auto check = [&](const std::string& Pass, const char* What) -> std::string {
    if (Pass.empty())
      return Tool + ": No " + What + " pass phrase given (-" + (What[0] == 'a' ? "A" : "X") + ")\n";
    // The length counts octets, not characters, so a letter that takes two octets in UTF-8 counts
    // twice.
    if (Pass.size() >= 8) return {};
    return "Error: passphrase chosen is below the length requirements of the USM (min=8).\n" +
           Tool + ":  (The supplied password length is too short.)\n" +
           "Error generating a key (Ku) from the supplied " + What + " pass phrase. \n";
  };
  std::string problem;
  if (Options.Level != NoAuthNoPriv) problem = check(Options.AuthPass, "authentication");
  // The privacy level includes authentication, so both phrases are checked, but a problem with the
  // first one is not overwritten.
  if (problem.empty() && Options.Level == AuthPriv) problem = check(Options.PrivPass, "privacy");
  return problem;
}

// Runs the tries, then judges the outcome in a fixed order: report, engine ID, success, kind of
// failure. Retries counts the tries after the first, so 5 allows up to six.
bool Exchange(TSNMPSend& Sender, const GetOptions& Options, const std::string& Tool,
              std::string& Error) {
  Error.clear();
  bool ok = false;
  // A try after a timeout repeats the request-id, so that the answer to an
  // earlier try, late on a slow agent, still counts.
  for (int32_t attempt = 0; attempt <= Options.Retries; ++attempt) {
    try {
      ok = attempt == 0 ? Sender.SendRequest() : Sender.ResendRequest();
    } catch (const V3KeyError&) {
      Error = Tool + ": empty pass phrase for the chosen security level\n";
      return false;
    }
    // A timeout alone leads to another try; success or a different failure, such as an unknown
    // host, ends the loop at once.
    if (ok || Sender.LastFailure() != SnmpFailure::Timeout) break;
  }
  const TSNMPRec& reply = Sender.Reply();
  // A report instead of a response names why the agent refused the request.
  if (reply.FPDUType == PDUReport &&
      (ok || Sender.LastFailure() == SnmpFailure::NotAuthenticated)) {
    // A report fails the exchange even when the sender took it as an answer, since it holds a
    // counter instead of the values asked for.
    Error = Tool + ": " + ReportReason(reply) + "\n";
    return false;
  }
  // The -e value is an expectation checked after the exchange: the ID in the query record is
  // compared with it, octet for octet, and a mismatch discards a reply that was otherwise good.
  if (ok && Options.Version == SNMP_V3 && !Options.EngineID.empty() &&
      Sender.Query().FAuthEngineID != Options.EngineID) {
    Error = Tool + ": the agent's engine ID is not the one given with -e\n";
    return false;
  }
  if (ok) return true;
  // The failure is that of the last try made; each message ends in a line break, as the caller
  // prints it unchanged.
  switch (Sender.LastFailure()) {
    case SnmpFailure::Timeout:
      // Version 3 that learned no engine never got as far as the request itself.
      if (Options.Version == SNMP_V3 && Sender.Query().FAuthEngineID.empty())
        Error = Tool + ": Timeout\n";
      else
        Error = "Timeout: No Response from " + Options.Agent + TimeoutEnd(Tool) + "\n";
      break;
    case SnmpFailure::PortUnreachable:
      Error = Tool + ": No Response from " + Options.Agent + " (port unreachable)\n";
      break;
    case SnmpFailure::Resolve:
      Error = Tool + ": Unknown host (" + Options.Host + ")\n";
      break;
    case SnmpFailure::OtherSender:
      // Strangers' datagrams are dropped while the wait goes on; say so, since
      // a reply from the element's other address looks like silence otherwise.
      Error = "Timeout: No Response from " + Options.Agent + TimeoutEnd(Tool) +
              " (datagrams from another address or port were ignored)\n";
      break;
    case SnmpFailure::NotTheAnswer:
      Error = "Timeout: No Response from " + Options.Agent + TimeoutEnd(Tool) +
              " (replies that did not answer this request were ignored)\n";
      break;
    case SnmpFailure::Undecodable:
      Error = Tool + ": Undecodable reply (or its authentication code did not match)\n";
      break;
    case SnmpFailure::NotAuthenticated:
      Error = Tool + ": Reply not authenticated\n";
      break;
    case SnmpFailure::Send:
      Error = Tool + ": The request could not be sent\n";
      break;
    default:
      Error = Tool + ": Socket error\n";
      break;
  }
  return false;
}

// Builds the text from the reply's error status and index. Asked has to be in the order of the
// query, because the index is a position in it.
std::string PacketErrorText(const TSNMPRec& Reply, const std::vector<std::string>& Asked) {
  std::string text = "Error in packet\nReason: ";
  text += ErrorStatusReason(Reply.FErrorStatus);
  text += "\n";
  const int32_t index = Reply.FErrorIndex;
  // The error index counts from 1, so 2 names element 1 of the list. If the reply has fewer
  // variables, the same position is looked up in Asked; an index of 0 or beyond both lists leaves
  // the object line out.
  if (index >= 1 && index <= Reply.MIBCount()) {
    text += "Failed object: ." + Reply.FSNMPMibList[static_cast<size_t>(index - 1)].FOID + "\n\n";
  } else if (index >= 1 && static_cast<size_t>(index) <= Asked.size()) {
    text += "Failed object: ." + Asked[static_cast<size_t>(index - 1)] + "\n\n";
  }
  return text;
}
