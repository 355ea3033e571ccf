#include "platform/odbc/RowValue.h"

#include <langinfo.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/odbc/OdbcCall.h"

namespace odbc {

void NormalizeNumberText(std::string& text) {
  const char* radix = nl_langinfo(RADIXCHAR);
  if (!radix || !*radix || std::strcmp(radix, ".") == 0) return;
  size_t at = text.find(radix);
  if (at != std::string::npos) text.replace(at, std::strlen(radix), ".");
}

double ParseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    if (ec == std::errc::result_out_of_range) {
      // Beyond the range of a double: too small a magnitude is 0, too large one infinite.
      bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
      double magnitude = tiny ? 0.0 : HUGE_VAL;
      return text.front() == '-' ? -magnitude : magnitude;
    }
    throw LayerError(SQL_ERROR, "22018",
                     "The data source returned a number that cannot be read: " + std::string(text.substr(0, 40)));
  }
  return value;
}

int64_t ParseInteger(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    throw LayerError(SQL_ERROR, "22018", "The data source returned a key that cannot be read");
  return value;
}

bool ComparesAsDouble(double value) {
  return std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0;  // 2^53
}

std::string NumberText(double value) {
  char buffer[64];
  std::to_chars_result result = ComparesAsDouble(value)
                                    ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value))
                                    : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace odbc
