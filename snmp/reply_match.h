// Which decoded datagram is the answer to a request: the one rule every
// sender (the service's GET, the tools, version 3 discovery) applies.
#pragma once

#include <cstdint>

#include "snmp/snmp_rec.h"

// Query is the request as built (its bindings are the ones asked), SentId
// the request-id (for version 3 also the msgID) it went out with, Reply the
// decoded datagram. Versions 1 and 2c: a response PDU of the query's version
// with that request-id; to a GET without error status it must carry exactly
// the asked object identifiers, in order. Version 3: a version 3 message with that msgID, a
// response as above or a report (discovery and refusals come as reports).
[[nodiscard]] bool AnswersQuery(const TSNMPRec& Query, int32_t SentId, const TSNMPRec& Reply);
