// The element's side of a GET for the benchmarks' responders: the response
// that echoes a request's version, community, request-id and objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The GetResponse to the version 1 or 2c GetRequest in Request (the datagram
// as received): the request's version, community and request-id, and each of
// its object identifiers, in order, with the INTEGER Value; empty when the
// datagram is no GetRequest. Senders count a datagram as the answer only when
// it carries their request-id and objects, so a canned reply will not do.
[[nodiscard]] std::string AnswerGet(const uint8_t* Request, size_t Size, int32_t Value);
