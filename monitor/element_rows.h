// The stored rows of one element's listed ports as the walk's bookkeeping
// needs them: read with one statement, read again where a write may have
// changed them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "monitor/stored_rows.h"

// Each port sees what its own select and count would show at its turn: the
// first port's bookkeeping reads the rows of all of them; a port whose row
// this visit may already have written, and any port after a failed
// bookkeeping, reads them again.
class ElementRows {
 public:
  ElementRows(const std::string& id, const std::vector<std::string>& entries)
      : id_(id), entries_(entries) {}

  // The stored row of entry e; throws on a failed statement.
  StoredPortRow For(size_t e);
  // The bookkeeping of entry e ended; ok is false when an error ended it.
  void Done(size_t e, bool ok);

 private:
  const std::string& id_;
  const std::vector<std::string>& entries_;
  std::optional<std::vector<StoredPortRow>> rows_;
  std::vector<size_t> done_;
};

// Could the server take these two port entries for the same row? Any
// collation that it may have ignores at most letter case and trailing
// blanks, so this errs only towards "the same".
bool MaybeSamePort(const std::string& a, const std::string& b);
