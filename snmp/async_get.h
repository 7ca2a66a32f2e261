// A version 1 GET of one object identifier as one exchange of a datagram
// loop: many such GETs wait at once on the loop's one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/datagram_loop.h"

// ok is false when no usable answer came within the timeout (or the address
// did not resolve, or the element's system refused); value is then empty.
using GetDone = std::function<void(bool ok, const std::string& value)>;

// Sends the GET from a socket of its own to host and port (an element's is
// "161"), with the community given, and calls done from a later RunFor of
// the loop with what SNMPGet would return.
void StartGet(platform::DatagramLoop& loop, const std::string& oid, const std::string& community,
              const std::string& host, const std::string& port, int32_t timeoutMs, GetDone done);
