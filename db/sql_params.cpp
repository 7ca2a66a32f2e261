// Finds the ":name" parameters of a statement text, skipping quoted text and
// comments so that a colon inside a literal stays literal.
#include "db/sql_params.h"

#include "platform/same_name.h"

namespace db {

namespace {

// Plain ASCII ranges keep the test independent of the locale; a byte of a multi-byte UTF-8
// character ends a name.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

// Copies text into current until a parameter closes that piece. "a=:x AND b=:X" gives names {x},
// slots {0, 0} and texts {"a=", " AND b=", ""}.
SqlTemplate ParseSqlTemplate(const std::string& text) {
  SqlTemplate parsed;
  std::string current;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`') {
      // Quoted text up to the closing quote; backslash escapes and doubled
      // quotes stay inside it.
      size_t j = i + 1;
      while (j < n) {
        // Backslash is an ordinary character between backticks. A backslash that ends the text is
        // stepped over singly, so j never passes n.
        if (text[j] == '\\' && c != '`' && j + 1 < n) {
          j += 2;
        } else if (text[j] == c) {
          if (j + 1 < n && text[j + 1] == c)
            j += 2;
          else
            break;
        } else {
          ++j;
        }
      }
      // An unclosed quote takes the rest of the text, parameters included.
      j = j < n ? j + 1 : n;
      current.append(text, i, j - i);
      i = j;
    } else if ((c == '-' && i + 2 < n && text[i + 1] == '-' &&
                (text[i + 2] == ' ' || text[i + 2] == '\t')) ||
               c == '#') {
      size_t j = text.find('\n', i);
      j = j == std::string::npos ? n : j;
      current.append(text, i, j - i);
      i = j;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t j = text.find("*/", i + 2);
      j = j == std::string::npos ? n : j + 2;
      current.append(text, i, j - i);
      i = j;
    } else if (c == ':' && i + 1 < n && text[i + 1] == ':') {
      // Both colons are consumed here; otherwise the second one in "a::b" would start a parameter
      // b.
      current += ':';
      i += 2;
    } else if (c == ':' && i + 1 < n && IsNameStart(text[i + 1])) {
      size_t j = i + 1;
      while (j < n && IsNameChar(text[j])) ++j;
      const std::string name = text.substr(i + 1, j - i - 1);
      size_t slot = 0;
      while (slot < parsed.names.size() && !platform::SameName(parsed.names[slot], name)) ++slot;
      if (slot == parsed.names.size()) parsed.names.push_back(name);
      parsed.slots.push_back(slot);
      parsed.texts.push_back(std::move(current));
      current.clear();
      i = j;
    } else {
      current += c;
      ++i;
    }
  }
  // Pushed even when empty, since FillSqlTemplate reads texts[k + 1] after every slot.
  parsed.texts.push_back(std::move(current));
  return parsed;
}

// Needs a parsed template and one literal per name, already quoted and escaped. Inserted literals
// are not scanned again, so a ":x" inside one stays text.
std::string FillSqlTemplate(const SqlTemplate& parsed, const std::vector<std::string>& literals) {
  std::string out = parsed.texts[0];
  for (size_t k = 0; k < parsed.slots.size(); ++k) {
    out += literals[parsed.slots[k]];
    out += parsed.texts[k + 1];
  }
  return out;
}

}  // namespace db
