// Where the ":name" parameters of a statement text stand, and which colons
// stay statement text.
#include <gtest/gtest.h>

#include "db/sql_params.h"

namespace {

struct Case {
  const char* text;
  std::vector<std::string> names;
  const char* filled;  // every parameter replaced by <name in lower case>
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(SqlParams, FindsParametersOutsideQuotesAndComments) {
  const Case cases[] = {
      {"SELECT 1", {}, "SELECT 1"},
      {"WHERE ID_MGOBJ = :id AND NO_PORT = :port",
       {"id", "port"},
       "WHERE ID_MGOBJ = <id> AND NO_PORT = <port>"},
      {"VALUES (now(), :a,:b,:c)", {"a", "b", "c"}, "VALUES (now(), <a>,<b>,<c>)"},
      // the same name twice, in another letter case, is one parameter
      {"SET NO_PORT = :Port WHERE NO_PORT = :PORT",
       {"Port"},
       "SET NO_PORT = <port> WHERE NO_PORT = <port>"},
      {"SELECT ':x', \":y\", `:z` FROM t", {}, "SELECT ':x', \":y\", `:z` FROM t"},
      {"SELECT 'it''s :x', 'a\\':y' , :z", {"z"}, "SELECT 'it''s :x', 'a\\':y' , <z>"},
      {"SELECT 1 -- :x\n, :y", {"y"}, "SELECT 1 -- :x\n, <y>"},
      {"SELECT 1 # :x\n, :y", {"y"}, "SELECT 1 # :x\n, <y>"},
      {"SELECT /* :x */ :y", {"y"}, "SELECT /* :x */ <y>"},
      {"SELECT 5--:x", {"x"}, "SELECT 5--<x>"},  // "--" without a blank is two minus signs
      {"SELECT '12:30', a::b, :1, : x, @v:=3", {}, "SELECT '12:30', a:b, :1, : x, @v:=3"},
      {"SELECT :_a9b", {"_a9b"}, "SELECT <_a9b>"},
      {"SELECT 'open :x", {}, "SELECT 'open :x"},  // unclosed quote: rest is quoted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const db::SqlTemplate parsed = db::ParseSqlTemplate(c.text);
    EXPECT_EQ(parsed.names, c.names);
    std::vector<std::string> literals;
    for (const std::string& name : parsed.names) literals.push_back("<" + Lower(name) + ">");
    EXPECT_EQ(db::FillSqlTemplate(parsed, literals), c.filled);
  }
}

}  // namespace
