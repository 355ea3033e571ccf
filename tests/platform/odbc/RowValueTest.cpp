#include "platform/odbc/RowValue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RowValue, ParsesTheDriversTextOfNumbers) {
  struct Case {
    const char* text;
    double expected;
    const char* fault;
  } cases[] = {
      {"5", 5, "whole numbers as SQLite gives them"},
      {"5.0", 5, "whole numbers with a fraction part"},
      {"0.30000000000000004", 0.1 + 0.2, "PostgreSQL's shortest exact text"},
      {"-9.123e+19", AFX_RFX_DOUBLE_PSEUDO_NULL, "an exponent"},
      {" 42 ", 42, "blanks around a number"},
      {"+7", 7, "a leading plus"},
      {"1.50", 1.5, "numeric columns keep their scale"},
      {"1e999", HUGE_VAL, "too large: infinite"},
      {"-1e-999", -0.0, "too small: zero"},
  };
  for (const Case& c : cases) EXPECT_EQ(odbc::ParseNumber(c.text), c.expected) << c.fault;
  EXPECT_TRUE(std::isnan(odbc::ParseNumber("NaN")));
  for (const char* bad : {"", "abc", "1,5", "12x"}) EXPECT_THROW(odbc::ParseNumber(bad), CDBException) << bad;
}

TEST(RowValue, WholeNumbersCompareAsDoublesAndPrintAsDigits) {
  EXPECT_TRUE(odbc::ComparesAsDouble(123456));
  EXPECT_TRUE(odbc::ComparesAsDouble(-4));
  EXPECT_FALSE(odbc::ComparesAsDouble(0.5));
  EXPECT_FALSE(odbc::ComparesAsDouble(1e300));  // beyond 2^53 a double is not an exact integer text
  EXPECT_FALSE(odbc::ComparesAsDouble(NAN));
  EXPECT_EQ(odbc::NumberText(123456), "123456");
  EXPECT_EQ(odbc::NumberText(-0.25), "-0.25");
}

}  // namespace
