// Statement errors that lie in the values rather than in the connection or
// the statement: the server refused a value that does not fit its column.
#pragma once

#include "db/database.h"

// True when the server refused the statement because a value does not fit
// its column (too long, out of range, not representable in the column's
// character set). Running it again with the same values fails the same way.
bool IsDataError(const DbError& error);
