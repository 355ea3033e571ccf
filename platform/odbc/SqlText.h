// Statement text as the record sets send it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace odbc {

// Replaces every '[' and ']' outside single-quoted literals by the identifier quote character,
// or by a blank when quote is '\0'; "[[" and "]]" stand for one bracket and are kept as one.
std::string ReplaceBrackets(std::string_view sql, char quote);

// "[name]", with a ']' inside the name doubled so that ReplaceBrackets leaves it. (A name that
// starts with '[' cannot be written in this notation at all: "[[" reads as one bracket.)
std::string Bracket(std::string_view name);

// The name without its brackets: "[SRVHEAD]" gives "SRVHEAD"; a name without brackets is kept.
std::string Unbracket(std::string_view name);

// Bare column names in a filter get brackets ("STATUS = ?" gives "[STATUS] = ?"), matched
// without regard to case and spelt as in names: the store's tables have quoted upper-case names,
// and PostgreSQL folds a bare name to lower case, which would name no column. A bracketed name is
// respelt as names spell it; an exact match wins over one equal but for case. Literals, quoted
// names, qualified names and numbers are left alone.
std::string BracketColumnNames(std::string_view filter, const std::vector<std::string>& names);

}  // namespace odbc
