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

std::optional<std::string> PortListsAhead::For(size_t d, const std::string& id) {
  return ReadAfterLostLink([&] { return ForOnce(d, id); });
}

std::optional<std::string> PortListsAhead::ForOnce(size_t d, const std::string& id) {
  if (perRead_ <= 1) return ReadPortList(id);
  if (d < from_ || d >= to_) {
    // Without a connection the element's own read says so, and tries again.
    if (!DM->SecondConnectionReady()) return ReadPortList(id);
    std::vector<std::string> lists;
    const ElementsAhead ahead =
        ReadElementsAhead(d, perRead_, kPortListsAheadFrom,
                          [&](DbQuery& q) { lists.push_back(q.FieldAsString("NO_PORT")); });
    from_ = ahead.from;
    to_ = ahead.to;
    lists_.assign(ahead.rowsOf.size(), std::nullopt);
    for (size_t e = 0; e < ahead.rowsOf.size(); ++e) {
      const auto& rows = ahead.rowsOf[e];
      // Several rows: which one the element's own select meets first is the
      // server's to say.
      if (!rows || rows->size() > 1) continue;
      lists_[e] = rows->empty() ? std::string() : lists[rows->front()];
    }
  }
  if (const auto& list = lists_[d - from_]) return *list;
  return ReadPortList(id);
}
