// Matching rows of an IN-list statement back to its keys: octet-equal rows
// count, rows that a collation may fold onto a key leave it undecided.
#include "monitor/rows_by_key.h"

#include <unordered_map>

namespace {

// What a collation may make of a text, as far as printable ASCII goes: letter
// case and trailing blanks fall away. No value for any other character.
std::optional<std::string> Folded(const std::string& text) {
  std::string folded = text.substr(0, text.find_last_not_of(' ') + 1);
  for (char& c : folded) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

std::vector<std::optional<std::vector<size_t>>> MatchRowsToKeys(
    const std::vector<std::string>& keys, const std::vector<std::string>& rowKeys) {
  std::unordered_map<std::string, std::vector<size_t>> rowsByFold;
  bool anyUnfoldableRow = false;
  for (size_t r = 0; r < rowKeys.size(); ++r) {
    if (auto folded = Folded(rowKeys[r]))
      rowsByFold[*folded].push_back(r);
    else
      anyUnfoldableRow = true;
  }
  std::vector<std::optional<std::vector<size_t>>> matches(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    const auto folded = Folded(keys[k]);
    // A row the folding cannot judge may be any key's match.
    if (!folded || anyUnfoldableRow) continue;
    std::vector<size_t> rows;
    bool settled = true;
    if (const auto found = rowsByFold.find(*folded); found != rowsByFold.end()) {
      for (const size_t r : found->second) {
        if (rowKeys[r] != keys[k]) settled = false;
        rows.push_back(r);
      }
    }
    if (settled) matches[k] = std::move(rows);
  }
  return matches;
}
