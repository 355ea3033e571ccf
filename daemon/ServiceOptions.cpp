#include "daemon/ServiceOptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "service/ValuedOption.h"

namespace {

struct IntOption {
  std::string_view name;
  int ServiceOptions::*field;
  int min;
  int max;
  std::string_view unit;
};

constexpr IntOption kIntOptions[] = {
    {"--interval", &ServiceOptions::interval, 0, 1000, "minutes"},
    {"--retries", &ServiceOptions::retries, 1, 20, "retries"},
};
constexpr auto kIntOptionNames = [] {
  std::array<std::string_view, std::size(kIntOptions)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kIntOptions[i].name;
  return names;
}();

// Digits only (no sign, blank or fraction), so that "5x", " 5" or "+5" are refused rather
// than read as something the user did not write.
std::optional<int> ParseWhole(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-') return std::nullopt;
  return value;
}

}  // namespace

ParsedOptions ParseServiceOptions(const std::vector<std::string>& args) {
  ParsedOptions result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--once") {
      result.options.once = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      result.options.help = true;
      continue;
    }
    if (arg == "--check") {
      result.options.check = true;
      continue;
    }
    if (arg == "--version") {
      result.options.version = true;
      continue;
    }
    if (startup::ParseChoiceOption(args, i, result.options.choice, result.error)) {
      if (!result.error.empty()) return result;
      continue;
    }
    std::string value;
    const std::string_view name = startup::TakeValuedOption(args, i, kIntOptionNames, value, result.error);
    if (name.empty()) {
      result.error = arg.starts_with("-") ? "unknown option '" + std::string(arg) + "'"
                                          : "unexpected argument '" + std::string(arg) + "'";
      return result;
    }
    if (!result.error.empty()) return result;
    const IntOption* option = std::ranges::find(kIntOptions, name, &IntOption::name);
    const std::optional<int> number = ParseWhole(value);
    if (!number || *number < option->min || *number > option->max) {
      result.error = std::string(option->name) + " takes a whole number of " + std::string(option->unit) +
                     " from " + std::to_string(option->min) + " to " + std::to_string(option->max) +
                     ", not '" + value + "'";
      return result;
    }
    result.options.*(option->field) = *number;
  }
  if (result.options.once && result.options.check) result.error = "--once and --check do not go together";
  return result;
}

std::string ServiceVersion(const std::string& program) { return program + " (Tralvik) " TRALVIK_VERSION "\n"; }

std::string ServiceUsage(const std::string& program) {
  return "Usage: " + program +
         " [--interval MINUTES] [--retries N] [--profile FILE] [--dsn NAME] [--once | --check]\n"
         "Runs the Tralvik service without a window: sends the queued messages of the data source\n"
         "and stores the unread mail of the profile's inbox, in cycles.\n"
         "  --interval MINUTES  minutes between cycles, 0 to 1000 (default 20)\n"
         "  --retries N         further attempts of a message refused for now, 1 to 20 (default 1)\n"
         "  --profile FILE      the mail profile (default: TRALVIK_PROFILE, else\n"
         "                      ~/.config/tralvik/profile.ini)\n"
         "  --dsn NAME          the ODBC data source (default Ostrenda)\n"
         "  --once              run one cycle and exit; status 1 when the cycle reported a failure\n"
         "  --check             check the settings, the data source and the mail system, report\n"
         "                      every problem and exit: 0 when there is none, else 1\n"
         "  --version           show the version\n"
         "  -h, --help          show this text\n"
         "One line per cycle and per failure goes to standard error. SIGTERM, SIGINT or SIGHUP lets the\n"
         "message under way finish and exits with status 0.\n";
}
