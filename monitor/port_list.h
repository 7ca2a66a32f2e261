// Splitting of an element's port list text ("1,2,3") into its port entries,
// with the comma as delimiter and the double quote as quote character.
#pragma once

#include <string>
#include <vector>

// Blanks and control characters separate entries like commas do, a quoted
// entry keeps them, and a comma at the very end adds one empty entry.
std::vector<std::string> SplitPortList(const std::string& text);
