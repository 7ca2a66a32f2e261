// An element's port list: read as the database holds it now (alone, or ahead
// with the next elements' lists), and its text ("1,2,3") split into port
// entries (comma delimiter, double-quote quoting).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "monitor/stored_rows.h"

inline constexpr char kSelectPortListSql[] =
    "SELECT NO_PORT FROM TB_SNMPMACHINE_INFO WHERE ID_MGOBJ = :ID_MGOBJ";

// The port list text on the second connection ("" when no row); no value
// when no connection could be made. Throws on a failed select.
std::optional<std::string> ReadPortList(const std::string& strIdMGOBJ);

// The lists of several elements at once (ByIdsSql).
inline constexpr char kPortListsAheadFrom[] = "SELECT ID_MGOBJ, NO_PORT FROM TB_SNMPMACHINE_INFO";

// What ReadPortList(id of _SNMPPortInfo[d]) returns, read together with the
// lists of the next polled elements; an element whose rows the one statement
// cannot tell apart from another's (by the rule of monitor/stored_rows.h)
// reads alone at its turn. Throws on a failed select.
class PortListsAhead {
 public:
  explicit PortListsAhead(size_t perRead) : perRead_(perRead) {}

  // id: that of _SNMPPortInfo[d].
  std::optional<std::string> For(size_t d, const std::string& id);

 private:
  std::optional<std::string> ForOnce(size_t d, const std::string& id);
  const size_t perRead_;
  size_t from_ = 0, to_ = 0;                       // elements [from_, to_) were read
  std::vector<std::optional<std::string>> lists_;  // no value: read alone
};

// Blanks and control characters separate entries like commas do, a quoted
// entry keeps them, and a comma at the very end adds one empty entry.
std::vector<std::string> SplitPortList(const std::string& text);
