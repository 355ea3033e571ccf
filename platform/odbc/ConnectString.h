// ODBC connect strings: "KEY=value;KEY={value with ; or =};..." as the driver manager reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace odbc {

struct ConnectAttribute {
  std::string key;    // as written
  std::string value;  // raw: braces, when given, are kept
};

// Splits a connect string into its attributes; a leading "ODBC;" is dropped. Braced values may
// hold ';' and '=' and a doubled '}' for one.
std::vector<ConnectAttribute> ParseConnectString(std::string_view connect);
std::string JoinConnectString(const std::vector<ConnectAttribute>& attributes);

// The value of a key (case-insensitive), braces removed; nullopt when absent.
std::optional<std::string> ConnectValue(const std::vector<ConnectAttribute>& attributes, std::string_view key);

// Removes every attribute whose key (case-insensitive) is one of keys.
void RemoveConnectKeys(std::vector<ConnectAttribute>& attributes, const std::vector<std::string_view>& keys);

// A value that cannot add keywords or end early: in braces with '}' doubled. Nullopt when it
// holds a character that no connect string can carry (a zero byte).
std::optional<std::string> BraceConnectValue(std::string_view value);
// The same, but a value that needs no braces is left bare: psqlODBC takes the braces of a
// user name literally, while a name with ';', '=', braces or outer blanks is braced all the same.
std::optional<std::string> SafeConnectValue(std::string_view value);

// The keys that carry a password with the drivers the project uses.
inline const std::vector<std::string_view> kPasswordKeys{"PWD", "PASSWORD"};
inline const std::vector<std::string_view> kUserKeys{"UID", "USER", "USERNAME"};

}  // namespace odbc
