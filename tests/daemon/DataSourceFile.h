// A user odbc.ini for a program under test: one data source defined from a test store's connect
// string, as an administrator would write it.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace testdsn {

// The connect string's keywords as odbc.ini keys (psqlODBC reads Servername, Username and
// Password there), values without their braces.
inline std::string SectionFromConnect(const std::string& name, const std::string& connect) {
  static const std::map<std::string, std::string> kIniKey = {{"Server", "Servername"}, {"UID", "Username"},
                                                             {"PWD", "Password"}};
  std::string section = "[" + name + "]\n";
  std::size_t pos = 0;
  while (pos < connect.size()) {
    const std::size_t eq = connect.find('=', pos);
    if (eq == std::string::npos) break;
    const std::string key = connect.substr(pos, eq - pos);
    std::string value;
    std::size_t end;
    if (eq + 1 < connect.size() && connect[eq + 1] == '{') {
      end = connect.find('}', eq + 2);
      value = connect.substr(eq + 2, end - eq - 2);
      end = connect.find(';', end);
    } else {
      end = connect.find(';', eq);
      value = connect.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
    }
    const auto renamed = kIniKey.find(key);
    section += (renamed == kIniKey.end() ? key : renamed->second) + " = " + value + "\n";
    pos = end == std::string::npos ? connect.size() : end + 1;
  }
  return section;
}

inline void Write(const std::filesystem::path& odbcIni, const std::string& name, const std::string& connect) {
  std::ofstream(odbcIni) << SectionFromConnect(name, connect);
}

}  // namespace testdsn
