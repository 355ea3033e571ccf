// Statement text as the record sets send it.
#pragma once

#include <string>
#include <string_view>

namespace odbc {

// Replaces every '[' and ']' outside single-quoted literals by the identifier quote character,
// or by a blank when quote is '\0'; "[[" and "]]" stand for one bracket and are kept as one.
std::string ReplaceBrackets(std::string_view sql, char quote);

// "[name]", with a ']' inside the name doubled so that ReplaceBrackets leaves it. (A name that
// starts with '[' cannot be written in this notation at all: "[[" reads as one bracket.)
std::string Bracket(std::string_view name);

// The name without its brackets: "[SRVHEAD]" gives "SRVHEAD"; a name without brackets is kept.
std::string Unbracket(std::string_view name);

}  // namespace odbc
