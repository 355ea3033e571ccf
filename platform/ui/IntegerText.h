// How an integer field's text is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace ui {

// Only this many characters of a field are read; the rest is not looked at.
inline constexpr std::size_t kMaxIntegerFieldChars = 31;

// Reads a decimal integer: optional blanks or tabs, an optional sign, digits, optional blanks or
// tabs, and nothing else. A zero counts only when its text begins, after the blanks, with the
// digit 0: "+0" and "-0" are refused, as is a lone sign. A number beyond the 32-bit range is
// held at the nearest bound, so that it is refused by a range test instead of wrapping round
// into an accepted value. nullopt for a refused text.
std::optional<int> ParseIntegerText(std::string_view text);

}  // namespace ui
