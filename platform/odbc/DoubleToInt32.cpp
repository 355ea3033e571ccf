#include <cmath>

#include "platform/odbc/CRecordset.h"

int DoubleToInt32(double value) {
  // Every value that truncates to a 32-bit integer lies strictly between these two; the test
  // also turns NaN away, since it compares false.
  if (value == AFX_RFX_DOUBLE_PSEUDO_NULL || !(value > -2147483649.0 && value < 2147483648.0)) return 0;
  return static_cast<int>(std::trunc(value));
}
