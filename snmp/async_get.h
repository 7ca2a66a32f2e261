// A version 1 GET of one object identifier as one exchange of a datagram
// loop: many such GETs wait at once on the loop's one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/datagram_loop.h"

// How a GET ended. NoAnswer: no usable answer came within the timeout, or
// the address did not resolve, or the element's system refused. NotSent:
// this process had no socket to send it from (see platform::ExchangeEnd),
// which says nothing of the element.
enum class GetEnd { Answered, NoAnswer, NotSent };
// value is the answer's value text when Answered, else empty.
using GetDone = std::function<void(GetEnd end, const std::string& value)>;

// Sends the GET from the loop's socket of host and port (an element's is
// "161"), with the community given, and calls done from a later RunFor of
// the loop with what SNMPGet would return. Each timeout that passes without
// an answer sends the same request again, request-id and all, up to
// `retries` more times: an answer to any try counts, and NoAnswer means
// that every try went unanswered.
void StartGet(platform::DatagramLoop& loop, const std::string& oid, const std::string& community,
              const std::string& host, const std::string& port, int32_t timeoutMs, int retries,
              GetDone done);
