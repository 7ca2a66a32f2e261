// One request of a tool through the service's own sender: the query built
// from the options, tries after timeouts, and the failure texts of the tools.
#pragma once

#include <string>
#include <vector>

#include "snmp/snmp_send.h"
#include "tools/common/options.h"

// Sets target, timeout, security and (with -d) the datagram dump.
void AimSender(TSNMPSend& Sender, const GetOptions& Options);

// Empties the query and fills it as a request of PDUType for Oids; a GetBulk
// asks for Repetitions of every identifier.
void FillQuery(TSNMPSend& Sender, const GetOptions& Options, int32_t PDUType,
               const std::vector<std::string>& Oids);

// Sends the query, trying again after each timeout as many times as -r says.
// True with the reply in Sender.Reply(); false with the message lines for
// stderr in Error (each ending in a line break).
bool Exchange(TSNMPSend& Sender, const GetOptions& Options, const std::string& Tool,
              std::string& Error);

// Pass phrases that version 3 refuses before anything is sent; empty when fine.
std::string PassphraseProblem(const GetOptions& Options, const std::string& Tool);

// "Error in packet" with the reason and, when the index names one, the failed
// variable of the reply (or of the query when the reply lacks it).
std::string PacketErrorText(const TSNMPRec& Reply, const std::vector<std::string>& Asked);
