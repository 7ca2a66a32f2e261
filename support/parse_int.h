// The one integer grammar of the inventory's texts (firmware years, port
// entries, integer fields read as text): decimal or hexadecimal, 32 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Leading blanks, an optional sign, then decimal digits, or hexadecimal digits
// after "$", "x", "X", "0x" or "0X"; the whole text must be the number.
// Hexadecimal may use all 32 bits (so "$FFFFFFFF" is -1); decimal must lie in
// the signed 32-bit range. Anything else gives no value.
std::optional<int32_t> ParseInt32(std::string_view text);
