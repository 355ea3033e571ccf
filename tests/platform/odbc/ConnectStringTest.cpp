#include "platform/odbc/ConnectString.h"

#include <gtest/gtest.h>

namespace {

using odbc::ConnectValue;
using odbc::ParseConnectString;

TEST(ConnectString, ParsesPlainAndBracedValues) {
  auto a = ParseConnectString("ODBC;DSN=Ostrenda;PWD={a;b}}c=d};Port = 5432");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(ConnectValue(a, "dsn"), "Ostrenda");
  EXPECT_EQ(ConnectValue(a, "PWD"), "a;b}c=d");
  EXPECT_EQ(ConnectValue(a, "port"), "5432");
  EXPECT_EQ(ConnectValue(a, "UID"), std::nullopt);
}

TEST(ConnectString, BracedValuesCannotAddKeywords) {
  struct Case {
    const char* value;
    const char* braced;
  } cases[] = {
      {"secret", "{secret}"},
      {"x;UID=admin", "{x;UID=admin}"},  // would add a keyword unbraced
      {"a}b", "{a}}b}"},                 // would end the value early
      {"}", "{}}}"},
      {"", "{}"},
  };
  for (const Case& c : cases) {
    auto braced = odbc::BraceConnectValue(c.value);
    ASSERT_TRUE(braced.has_value());
    EXPECT_EQ(*braced, c.braced);
    auto parsed = ParseConnectString("DSN=x;PWD=" + *braced + ";Port=1");
    EXPECT_EQ(parsed.size(), 3u) << c.value;
    EXPECT_EQ(ConnectValue(parsed, "PWD"), c.value);
  }
  EXPECT_EQ(odbc::BraceConnectValue(std::string("a\0b", 3)), std::nullopt);
}

TEST(ConnectString, RemovingThePasswordKeepsTheRest) {
  auto a = ParseConnectString("DSN=Ostrenda;UID=u;pwd={p;q};Password=z");
  odbc::RemoveConnectKeys(a, odbc::kPasswordKeys);
  EXPECT_EQ(odbc::JoinConnectString(a), "DSN=Ostrenda;UID=u;");
}

}  // namespace
