#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/odbc/CRecordset.h"

namespace {

TEST(DoubleToInt32, TruncatesTowardZeroAndTurnsEverythingElseIntoZero) {
  struct Case {
    double value;
    int expected;
  } cases[] = {
      {1.7, 1},
      {-1.7, -1},
      {0.0, 0},
      {2147483647.9, 2147483647},
      {-2147483648.9, -2147483648},
      {2147483648.0, 0},  // out of range: 0, never undefined behaviour
      {-2147483649.0, 0},
      {1e300, 0},
      {AFX_RFX_DOUBLE_PSEUDO_NULL, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {-std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleToInt32(c.value), c.expected) << c.value;
}

}  // namespace
