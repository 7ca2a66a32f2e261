// One stored-row read per element, repeated only where this visit's own
// writes may have made it stale.
#include "monitor/element_rows.h"

#include <algorithm>
#include <cctype>

// For serves entries from one cached read, and Done decides how long that read lasts: a success
// marks its entry as written, a failure drops the cache.
bool MaybeSamePort(const std::string& a, const std::string& b) {
  // For an entry of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so it trims
  // to an empty string.
  auto trimmed = [](const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
  const std::string x = trimmed(a), y = trimmed(b);
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) ==
                  std::tolower(static_cast<unsigned char>(q));
         });
}

StoredPortRow ElementRows::For(size_t e) {
  const bool written = std::any_of(done_.begin(), done_.end(), [&](size_t earlier) {
    return MaybeSamePort(entries_[earlier], entries_[e]);
  });
  if (!rows_ || written) {
    rows_ = ReadStoredPortRows(id_, entries_);
    done_.clear();
  }
  return (*rows_)[e];
}

void ElementRows::Done(size_t e, bool ok) {
  if (ok)
    done_.push_back(e);
  else
    rows_.reset();
}
