// Reads of the poll walk that one statement makes for the next elements at
// once: their port lists, and their stored port rows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "monitor/stored_rows.h"

// Polled elements (with a loaded port list) that one statement reads for
// when GETs are pipelined. With one GET at a time each element's own
// statements run at its turn, as the poll has always read them.
inline constexpr size_t kElementsPerRead = 64;

// What ReadPortList(id of _SNMPPortInfo[d]) returns, read together with the
// lists of the next polled elements; an element whose rows the one statement
// cannot tell apart from another's reads alone at its turn. Throws on a
// failed select.
class PortListsAhead {
 public:
  explicit PortListsAhead(size_t perRead) : perRead_(perRead) {}

  std::optional<std::string> For(size_t d);

 private:
  const size_t perRead_;
  size_t from_ = 0, to_ = 0;                       // elements [from_, to_) were read
  std::vector<std::optional<std::string>> lists_;  // no value: read alone
};

// What ReadStoredPortRows(id of _SNMPPortInfo[d], entries, withStamp)
// returns, read together with the rows of the next polled elements, and
// read alone where the one statement cannot tell, or where a write since may
// have changed them. The second connection must be up; throws on a failed
// statement.
class StoredRowsAhead {
 public:
  StoredRowsAhead(bool withStamp, size_t perRead) : withStamp_(withStamp), perRead_(perRead) {}

  std::vector<StoredPortRow> For(size_t d, const std::vector<std::string>& entries);
  // Element d's rows may have been written: later elements of the read whose
  // id the server may take for d's read theirs again.
  void Wrote(size_t d);

 private:
  struct Row {
    std::string port, state, stamp;
  };
  const bool withStamp_;
  const size_t perRead_;
  size_t from_ = 0, to_ = 0;
  std::vector<std::optional<std::vector<Row>>> rows_;  // no value: read alone
};
