// Data errors by the server's error numbers, which MySQL and MariaDB share.
// Only strict mode raises them; without it the server cuts the value instead.
#include "db/data_error.h"

namespace {

enum ServerErrorNumber : unsigned {
  kWarnDataOutOfRange = 1264,
  kWarnDataTruncated = 1265,
  kTruncatedWrongValue = 1292,
  kInvalidCharacterString = 1300,
  kTruncatedWrongValueForField = 1366,
  kDataTooLong = 1406,
};

}  // namespace

bool IsDataError(const DbError& error) {
  switch (error.ServerError()) {
    case kWarnDataOutOfRange:
    case kWarnDataTruncated:
    case kTruncatedWrongValue:
    case kInvalidCharacterString:
    case kTruncatedWrongValueForField:
    case kDataTooLong:
      return true;
    default:
      return false;
  }
}
