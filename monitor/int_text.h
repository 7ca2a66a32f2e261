// Text-to-integer conversion of firmware years and port entries: decimal or
// hexadecimal, 32 bits, with the conversion error text operators know.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

struct EConvertError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Leading blanks, an optional sign, then decimal digits, or hexadecimal digits
// after "$", "x", "X", "0x" or "0X". Hexadecimal may use all 32 bits (so
// "$FFFFFFFF" is -1); decimal must lie in the signed 32-bit range. Anything
// else throws EConvertError("'<text>' is not a valid integer value").
int32_t StrToInt(const std::string& text);
