// Statement texts with ":name" parameters: where the parameters stand, and
// the text with a literal put in each place.
#pragma once

#include <string>
#include <vector>

namespace db {

struct SqlTemplate {
  std::vector<std::string> names;  // distinct parameter names, first spelling kept
  std::vector<std::string> texts;  // statement text around the slots: slots.size() + 1
  std::vector<size_t> slots;       // index into names of each place, in text order
};

// ":name" (a letter or "_" after the colon) outside quotes and comments is a
// parameter; names match without regard to case. "::" stands for one colon.
SqlTemplate ParseSqlTemplate(const std::string& text);

// The statement with literals[i] in every place of names[i].
std::string FillSqlTemplate(const SqlTemplate& parsed, const std::vector<std::string>& literals);

}  // namespace db
