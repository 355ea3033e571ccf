#include "platform/odbc/SqlText.h"

namespace odbc {

std::string ReplaceBrackets(std::string_view sql, char quote) {
  std::string out;
  out.reserve(sql.size());
  const char replacement = quote ? quote : ' ';
  bool inLiteral = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'') {
      // A doubled quote inside a literal toggles twice and so stays inside.
      inLiteral = !inLiteral;
      out += c;
    } else if (!inLiteral && (c == '[' || c == ']')) {
      if (i + 1 < sql.size() && sql[i + 1] == c) {
        out += c;
        ++i;
      } else {
        out += replacement;
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::string Bracket(std::string_view name) {
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += c;
  }
  out += ']';
  return out;
}

std::string Unbracket(std::string_view name) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    std::string out;
    std::string_view inner = name.substr(1, name.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == ']' && i + 1 < inner.size() && inner[i + 1] == ']') ++i;
    }
    return out;
  }
  return std::string(name);
}

}  // namespace odbc
