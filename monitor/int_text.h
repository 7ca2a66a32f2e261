// Text-to-integer conversion of firmware years and port entries: decimal or
// hexadecimal, 32 bits, with the conversion error text operators know.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

struct ConvertError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The grammar of ParseInt32 (support/parse_int.h); a text outside it throws
// ConvertError("'<text>' is not a valid integer value").
int32_t StrToInt(const std::string& text);
