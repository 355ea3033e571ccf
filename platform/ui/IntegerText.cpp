#include "platform/ui/IntegerText.h"

#include <algorithm>
#include <limits>

namespace ui {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int> ParseIntegerText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::size_t start = i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated with saturation: at most 31 characters are read, but that is enough digits to
  // overflow any integer type.
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
  long long magnitude = 0;
  while (i < text.size() && IsDigit(text[i])) {
    magnitude = std::min(kLimit, magnitude * 10 + (text[i] - '0'));
    ++i;
  }
  const long long value = negative ? -magnitude : std::min(magnitude, kLimit - 1);
  if (value == 0 && (start >= text.size() || text[start] != '0')) return std::nullopt;

  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace ui
