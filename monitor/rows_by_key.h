// Rows that one statement returned for several keys at once (an IN list),
// matched back to their keys where their octets settle it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// For each key, the indexes of the returned rows (rowKeys, in row order)
// whose key is octet-equal to it; no value where a returned row may be the
// server's match for that key without being octet-equal (another letter
// case, trailing blanks, or any character outside printable ASCII, which a
// collation may fold), so that only the key's own statement can tell.
std::vector<std::optional<std::vector<size_t>>> MatchRowsToKeys(
    const std::vector<std::string>& keys, const std::vector<std::string>& rowKeys);
