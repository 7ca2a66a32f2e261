// An element's port list: read as the database holds it now, and its text
// ("1,2,3") split into port entries (comma delimiter, double-quote quoting).
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr char kSelectPortListSql[] =
    "SELECT NO_PORT FROM TB_SNMPMACHINE_INFO WHERE ID_MGOBJ = :ID_MGOBJ";

// The port list text on the second connection ("" when no row); no value
// when no connection could be made. Throws on a failed select.
std::optional<std::string> ReadPortList(const std::string& strIdMGOBJ);

// Blanks and control characters separate entries like commas do, a quoted
// entry keeps them, and a comma at the very end adds one empty entry.
std::vector<std::string> SplitPortList(const std::string& text);
