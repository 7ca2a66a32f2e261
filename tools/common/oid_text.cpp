// Checks of typed identifiers before anything is sent: the codec would read a
// letter or an arc out of range as 0 and ask for another object than meant.
#include "tools/common/oid_text.h"

namespace {

constexpr uint64_t kLargestArc = 2147483647;

}  // namespace

bool ParseOidText(const std::string& Text, std::string& Dotted, std::string& Reason) {
  const size_t start = !Text.empty() && Text[0] == '.' ? 1 : 0;
  std::vector<uint64_t> arcs;
  size_t from = start;
  while (true) {
    size_t end = Text.find('.', from);
    if (end == std::string::npos) end = Text.size();
    const std::string arc = Text.substr(from, end - from);
    bool number = !arc.empty() && arc.size() <= 10;
    for (char c : arc) number = number && c >= '0' && c <= '9';
    if (!number || std::stoull(arc) > kLargestArc) {
      // A first arc that is no number is a name, which this tool cannot look up.
      Reason = arcs.empty() && !number ? "Sub-id not found: (top) -> " + arc : Text.substr(from);
      return false;
    }
    arcs.push_back(std::stoull(arc));
    if (end == Text.size()) break;
    from = end + 1;
  }
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) {
    Reason = Text.substr(start);
    return false;
  }
  Dotted = Text.substr(start);
  return true;
}

std::vector<uint64_t> OidArcs(const std::string& Dotted) {
  std::vector<uint64_t> arcs;
  uint64_t arc = 0;
  bool any = false;
  for (char c : Dotted) {
    if (c == '.') {
      arcs.push_back(arc);
      arc = 0;
      any = false;
    } else {
      arc = c >= '0' && c <= '9' ? arc * 10 + static_cast<uint64_t>(c - '0') : arc;
      any = true;
    }
  }
  if (any || !Dotted.empty()) arcs.push_back(arc);
  return arcs;
}

int CompareOids(const std::vector<uint64_t>& A, const std::vector<uint64_t>& B) {
  for (size_t i = 0; i < A.size() && i < B.size(); ++i)
    if (A[i] != B[i]) return A[i] < B[i] ? -1 : 1;
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

bool InSubtree(const std::vector<uint64_t>& Root, const std::vector<uint64_t>& Oid) {
  if (Oid.size() < Root.size()) return false;
  for (size_t i = 0; i < Root.size(); ++i)
    if (Oid[i] != Root[i]) return false;
  return true;
}
