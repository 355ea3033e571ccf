// Values of a row as the record sets read and compare them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/odbc/CRecordset.h"

namespace odbc {

// One value of a row as read: its NULL state, the driver's text, and for numbers the number.
struct Value {
  bool null = true;
  double number = AFX_RFX_DOUBLE_PSEUDO_NULL;
  std::string text;
};

// The driver's text of a number in the form the source itself writes: psqlODBC gives numbers as
// text with the decimal point of the program's locale (a comma on a Polish desktop), while the
// server's CAST(... AS TEXT) and every parser here expect a point.
void NormalizeNumberText(std::string& text);

// The text of a number with a decimal point, read without regard to the locale. Raises 22018 on
// text that is no number.
double ParseNumber(std::string_view text);
int64_t ParseInteger(std::string_view text);

// A whole number that a double holds exactly compares with =; anything else by its text.
bool ComparesAsDouble(double value);

// A number as a key or a comparison needs it: whole numbers in plain digits.
std::string NumberText(double value);

// Equal, NaN equal to NaN: an unchanged NaN is not a change.
bool SameNumber(double a, double b);

}  // namespace odbc
