#include "platform/odbc/ConnectString.h"

#include <strings.h>

namespace odbc {
namespace {

bool SameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<ConnectAttribute> ParseConnectString(std::string_view connect) {
  if (connect.size() >= 5 && SameKey(connect.substr(0, 5), "ODBC;")) connect.remove_prefix(5);
  std::vector<ConnectAttribute> attributes;
  size_t i = 0;
  while (i < connect.size()) {
    size_t eq = connect.find_first_of("=;", i);
    if (eq == std::string_view::npos || connect[eq] == ';') {
      // A piece without '=' carries nothing; keep it so that the string round-trips.
      size_t end = eq == std::string_view::npos ? connect.size() : eq;
      std::string_view piece = Trim(connect.substr(i, end - i));
      if (!piece.empty()) attributes.push_back({std::string(piece), ""});
      i = end + 1;
      continue;
    }
    ConnectAttribute attribute{std::string(Trim(connect.substr(i, eq - i))), ""};
    size_t v = eq + 1;
    while (v < connect.size() && connect[v] == ' ') ++v;
    size_t end;
    if (v < connect.size() && connect[v] == '{') {
      // Up to the closing brace; "}}" stands for one brace inside the value.
      end = v + 1;
      while (end < connect.size()) {
        if (connect[end] == '}') {
          if (end + 1 < connect.size() && connect[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      size_t semi = connect.find(';', end);
      attribute.value = std::string(Trim(connect.substr(v, (semi == std::string_view::npos ? connect.size() : semi) - v)));
      end = semi == std::string_view::npos ? connect.size() : semi;
    } else {
      end = connect.find(';', v);
      if (end == std::string_view::npos) end = connect.size();
      attribute.value = std::string(Trim(connect.substr(v, end - v)));
    }
    attributes.push_back(std::move(attribute));
    i = end + 1;
  }
  return attributes;
}

std::string JoinConnectString(const std::vector<ConnectAttribute>& attributes) {
  std::string out;
  for (const auto& a : attributes) {
    out += a.key;
    if (!a.value.empty() || !a.key.empty()) out += "=" + a.value;
    out += ";";
  }
  return out;
}

std::optional<std::string> ConnectValue(const std::vector<ConnectAttribute>& attributes, std::string_view key) {
  for (const auto& a : attributes) {
    if (!SameKey(a.key, key)) continue;
    std::string_view v = a.value;
    if (v.size() >= 2 && v.front() == '{' && v.back() == '}') {
      std::string out;
      v = v.substr(1, v.size() - 2);
      for (size_t i = 0; i < v.size(); ++i) {
        out += v[i];
        if (v[i] == '}' && i + 1 < v.size() && v[i + 1] == '}') ++i;
      }
      return out;
    }
    return std::string(v);
  }
  return std::nullopt;
}

void RemoveConnectKeys(std::vector<ConnectAttribute>& attributes, const std::vector<std::string_view>& keys) {
  std::erase_if(attributes, [&](const ConnectAttribute& a) {
    for (auto k : keys)
      if (SameKey(a.key, k)) return true;
    return false;
  });
}

std::optional<std::string> BraceConnectValue(std::string_view value) {
  std::string out = "{";
  for (char c : value) {
    if (c == '\0') return std::nullopt;
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

std::optional<std::string> SafeConnectValue(std::string_view value) {
  bool plain = !value.empty() && value.front() != ' ' && value.back() != ' ' &&
               value.find_first_of(";={}[]()," + std::string(1, '\0')) == std::string_view::npos;
  if (plain) return std::string(value);
  return BraceConnectValue(value);
}

}  // namespace odbc
