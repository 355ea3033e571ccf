// Fitting the mail system's texts into the store's text columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The widest text a column of the store holds, in bytes.
inline constexpr std::size_t kColumnBytes = 255;

// text cut to at most maxBytes bytes without splitting a UTF-8 character: a character that
// does not fit whole is left out whole. Text that fits comes back unchanged.
std::string CutAtCharacter(std::string_view text, std::size_t maxBytes = kColumnBytes);
