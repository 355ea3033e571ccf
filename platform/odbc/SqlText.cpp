#include "platform/odbc/SqlText.h"

#include <strings.h>

#include <cctype>

namespace odbc {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The name as names spells it: the same name exactly, else the first one equal but for case.
const std::string* Spelling(const std::vector<std::string>& names, std::string_view word) {
  for (const std::string& name : names)
    if (name == word) return &name;
  for (const std::string& name : names)
    if (SameName(name, word)) return &name;
  return nullptr;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

}  // namespace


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

std::string BracketColumnNames(std::string_view filter, const std::vector<std::string>& names) {
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < filter.size();) {
    char c = filter[i];
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      ++i;
      continue;
    }
    if (c == '[') {
      size_t close = filter.find(']', i);
      size_t end = close == std::string_view::npos ? filter.size() : close + 1;
      std::string_view bracketed = filter.substr(i, end - i);
      const std::string* match = close == std::string_view::npos ? nullptr : Spelling(names, Unbracket(bracketed));
      out += match ? Bracket(*match) : std::string(bracketed);
      i = end;
      continue;
    }
    if (IsWordChar(c) && !std::isdigit(static_cast<unsigned char>(c))) {
      size_t end = i;
      while (end < filter.size() && IsWordChar(filter[end])) ++end;
      std::string_view word = filter.substr(i, end - i);
      bool qualified = (i > 0 && filter[i - 1] == '.') || (end < filter.size() && filter[end] == '.');
      const std::string* match = qualified ? nullptr : Spelling(names, word);
      out += match ? Bracket(*match) : std::string(word);
      i = end;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // A number such as 1e5 is not a name.
      size_t end = i;
      while (end < filter.size() && IsWordChar(filter[end])) ++end;
      out.append(filter.substr(i, end - i));
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}


}  // namespace odbc
