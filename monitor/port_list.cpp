// Port list read and split. The split rules are those of the management application that
// writes the lists, so "1, 2", "1 2" and "1,2" all name the same ports.
#include "monitor/port_list.h"

#include "db/myDM.h"

namespace {

bool IsBlank(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= ' ';
}

}  // namespace

std::vector<std::string> SplitPortList(const std::string& text) {
  // A NUL ends the text, as it did for the writers of these lists.
  const std::string s = text.substr(0, text.find('\0'));
  std::vector<std::string> entries;
  size_t p = 0;
  const size_t end = s.size();
  while (p < end && IsBlank(s[p])) ++p;
  while (p < end) {
    std::string entry;
    if (s[p] == '"') {
      ++p;
      while (p < end) {
        if (s[p] == '"') {
          if (p + 1 < end && s[p + 1] == '"') {
            entry += '"';
            p += 2;
            continue;
          }
          ++p;  // the closing quote
          break;
        }
        entry += s[p++];
      }
    } else {
      size_t start = p;
      while (p<end&& static_cast<unsigned char>(s[p])> ' ' && s[p] != ',') ++p;
      entry = s.substr(start, p - start);
    }
    entries.push_back(std::move(entry));
    while (p < end && IsBlank(s[p])) ++p;
    if (p < end && s[p] == ',') {
      if (p + 1 == end) entries.emplace_back();
      do {
        ++p;
      } while (p < end && IsBlank(s[p]));
    }
  }
  return entries;
}

std::optional<std::string> ReadPortList(const std::string& strIdMGOBJ) {
  if (!DM->SecondConnectionReady()) return std::nullopt;
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(kSelectPortListSql);
  q.SetParam("ID_MGOBJ", strIdMGOBJ);
  q.Open();
  return q.FieldAsString("NO_PORT");
}
