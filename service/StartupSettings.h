// Where both programs find their settings: the mail profile file and the ODBC data source. Each
// program's command line may choose them (--profile FILE, --dsn NAME) before anything else runs;
// the choice then holds for the whole process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace startup {

inline constexpr std::string_view kDefaultDataSource = "Ostrenda";

// The options both programs take, and what they chose.
struct Choice {
  std::string profile;  // empty: TRALVIK_PROFILE, else the per-user profile
  std::string dataSource{kDefaultDataSource};
};

// Tries args[i] (and its value, which may follow as args[i + 1] or as "--profile=FILE") as one of
// --profile or --dsn. Returns false when args[i] is neither. On true, i points at the last argument
// used; a missing or invalid value sets `error`.
bool ParseChoiceOption(const std::vector<std::string>& args, std::size_t& i, Choice& choice, std::string& error);

// Empty when `name` can be a data source name; otherwise why not. The driver manager's rules:
// not empty, at most 32 characters, none of []{}(),;?*=!@ and no backslash, so that the name
// cannot add keywords to the connect string.
std::string CheckDataSourceName(std::string_view name);

// Makes the choice the process's: the profile file (by TRALVIK_PROFILE, which the sign-on reads)
// and the data source of ConnectString(). Call it on the main thread before any other thread.
void Apply(const Choice& choice);

// "DSN=<name>;" for the data source chosen by Apply, else for Ostrenda.
std::string ConnectString();
// The chosen data source's name.
std::string DataSourceName();

}  // namespace startup
