#include "platform/odbc/SqlText.h"

#include <gtest/gtest.h>

namespace {

struct BracketCase {
  const char* sql;
  char quote;
  const char* expected;
  const char* fault;  // what a wrong result would show
};

const BracketCase kBracketCases[] = {
    {"SELECT [ID],[TEMAT]  FROM [SRVHEAD]", '"', "SELECT \"ID\",\"TEMAT\"  FROM \"SRVHEAD\"", "plain names"},
    {"SELECT [ID]  FROM [SRVHEAD]", '\0', "SELECT  ID   FROM  SRVHEAD ", "no quote character: blanks"},
    {"[TEMAT] = '[x]'", '"', "\"TEMAT\" = '[x]'", "a literal keeps its brackets"},
    {"[TEMAT] = 'it''s [x]' AND [ID] = 1", '"', "\"TEMAT\" = 'it''s [x]' AND \"ID\" = 1",
     "a doubled quote does not end the literal"},
    {"[[ID]] = 1", '"', "[ID] = 1", "a doubled bracket stands for one"},
    {"[A]]B]", '`', "`A]B`", "a doubled closing bracket inside a name"},
    {"'[open", '"', "'[open", "an unterminated literal runs to the end"},
    {"", '"', "", "empty"},
};

TEST(SqlText, ReplaceBrackets) {
  for (const BracketCase& c : kBracketCases)
    EXPECT_EQ(odbc::ReplaceBrackets(c.sql, c.quote), c.expected) << c.fault;
}

TEST(SqlText, BracketAndUnbracketRoundTrip) {
  for (const char* name : {"SRVHEAD", "a]b", "LONG NAME", ""}) {
    EXPECT_EQ(odbc::Unbracket(odbc::Bracket(name)), name);
    EXPECT_EQ(odbc::ReplaceBrackets(odbc::Bracket(name), '"'), std::string("\"") + name + "\"");
  }
  EXPECT_EQ(odbc::Unbracket("PLAIN"), "PLAIN");
}

TEST(SqlText, BracketColumnNamesInAFilter) {
  const std::vector<std::string> names = {"ID", "STATUS", "ID_HEAD"};
  struct Case {
    const char* filter;
    const char* expected;
    const char* fault;
  } cases[] = {
      {"STATUS = ?", "[STATUS] = ?", "a bare name"},
      {"ID_HEAD = ?", "[ID_HEAD] = ?", "not mistaken for ID"},
      {"status = 0 AND id > 1", "[STATUS] = 0 AND [ID] > 1", "any case, spelt as bound"},
      {"TEMAT = 'STATUS'", "TEMAT = 'STATUS'", "literals and unbound names stay"},
      {"\"STATUS\" = ? OR [ID] = 1", "\"STATUS\" = ? OR [ID] = 1", "already quoted"},
      {"t.STATUS = 1", "t.STATUS = 1", "qualified names stay"},
      {"ID = 1e5", "[ID] = 1e5", "numbers are not names"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(odbc::BracketColumnNames(c.filter, names), c.expected) << c.fault;
}

}  // namespace
