#include "service/StartupSettings.h"

#include <cstdlib>

#include "service/ValuedOption.h"

namespace startup {
namespace {

// Set once by Apply on the main thread before other threads start; read-only afterwards.
std::string& ChosenDataSource() {
  static std::string name{kDefaultDataSource};
  return name;
}

}  // namespace

bool ParseChoiceOption(const std::vector<std::string>& args, std::size_t& i, Choice& choice, std::string& error) {
  static constexpr std::string_view kNames[] = {"--profile", "--dsn"};
  std::string value;
  const std::string_view name = TakeValuedOption(args, i, kNames, value, error);
  if (name.empty()) return false;
  if (!error.empty()) return true;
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
