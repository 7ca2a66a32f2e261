// Object identifiers as operators type them: dotted decimal, with or without
// the leading dot; and the order of identifiers that a walk relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most sub-identifiers an identifier may have, as SNMP managers commonly
// allow; an agent that names longer ones is faulty (a walk would follow it
// without end).
constexpr size_t kMostOidArcs = 128;

// The dotted text without its leading dot, as the message record takes it;
// false with the reason text when the text is no numeric identifier that the
// record can carry (two arcs at least, a first arc of 0 to 2, a second arc
// below 40 under 0 and 1, every arc within 0..2147483647).
bool ParseOidText(const std::string& Text, std::string& Dotted, std::string& Reason);

// The arcs of a dotted identifier; arcs that are not numbers count as 0.
std::vector<uint64_t> OidArcs(const std::string& Dotted);

// -1, 0 or 1 as A sorts before, equal to or after B, arc by arc.
int CompareOids(const std::vector<uint64_t>& A, const std::vector<uint64_t>& B);

// True when Oid is Root or lies under it.
bool InSubtree(const std::vector<uint64_t>& Root, const std::vector<uint64_t>& Oid);
