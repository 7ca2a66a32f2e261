// Text-to-integer conversion of firmware years and port entries: the shared
// grammar, with a refusal raised as the monitor's conversion error.
#include "monitor/int_text.h"

#include "support/parse_int.h"

int32_t StrToInt(const std::string& text) {
  if (const auto value = ParseInt32(text)) return *value;
  throw ConvertError("'" + text + "' is not a valid integer value");
}
