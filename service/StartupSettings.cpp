#include "service/StartupSettings.h"

#include <cstdlib>

namespace startup {
namespace {

// Set once by Apply on the main thread before other threads start; read-only afterwards.
std::string& ChosenDataSource() {
  static std::string name{kDefaultDataSource};
  return name;
}

}  // namespace

bool ParseChoiceOption(const std::vector<std::string>& args, std::size_t& i, Choice& choice, std::string& error) {
  const std::string_view arg = args[i];
  std::string_view name;
  for (const std::string_view candidate : {std::string_view("--profile"), std::string_view("--dsn")})
    if (arg == candidate || (arg.starts_with(candidate) && arg.size() > candidate.size() && arg[candidate.size()] == '='))
      name = candidate;
  if (name.empty()) return false;

  std::string value;
  if (arg.size() > name.size()) {
    value = std::string(arg.substr(name.size() + 1));
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    error = std::string(name) + " needs a value";
    return true;
  }
  if (name == "--profile") {
    if (value.empty()) error = "--profile needs a file name";
    choice.profile = value;
  } else {
    const std::string why = CheckDataSourceName(value);
    if (!why.empty()) error = "--dsn: " + why;
    choice.dataSource = value;
  }
  return true;
}

std::string CheckDataSourceName(std::string_view name) {
  if (name.empty()) return "the data source name is empty";
  if (name.size() > 32) return "the data source name '" + std::string(name) + "' is longer than 32 characters";
  for (const char c : name)
    if (std::string_view("[]{}(),;?*=!@\\").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20)
      return "the data source name '" + std::string(name) + "' holds a character that data source names may not have";
  return {};
}

void Apply(const Choice& choice) {
  if (!choice.profile.empty()) ::setenv("TRALVIK_PROFILE", choice.profile.c_str(), 1);
  ChosenDataSource() = choice.dataSource;
}

std::string ConnectString() { return "DSN=" + ChosenDataSource() + ";"; }

std::string DataSourceName() { return ChosenDataSource(); }

}  // namespace startup
