#include "daemon/ServiceOptions.h"

#include <charconv>
#include <optional>
#include <string_view>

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
    const IntOption* option = nullptr;
    std::optional<std::string_view> value;
    for (const IntOption& candidate : kIntOptions) {
      if (arg == candidate.name) {
        option = &candidate;
      } else if (arg.starts_with(candidate.name) && arg.size() > candidate.name.size() &&
                 arg[candidate.name.size()] == '=') {
        option = &candidate;
        value = arg.substr(candidate.name.size() + 1);
      }
    }
    if (option == nullptr) {
      result.error = arg.starts_with("-") ? "unknown option '" + std::string(arg) + "'"
                                          : "unexpected argument '" + std::string(arg) + "'";
      return result;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        result.error = std::string(option->name) + " needs a value";
        return result;
      }
      value = args[++i];
    }
    const std::optional<int> number = ParseWhole(*value);
    if (!number || *number < option->min || *number > option->max) {
      result.error = std::string(option->name) + " takes a whole number of " + std::string(option->unit) +
                     " from " + std::to_string(option->min) + " to " + std::to_string(option->max) +
                     ", not '" + std::string(*value) + "'";
      return result;
    }
    result.options.*(option->field) = *number;
  }
  return result;
}

std::string ServiceUsage(const std::string& program) {
  return "Usage: " + program +
         " [--interval MINUTES] [--retries N] [--once]\n"
         "Runs the Tralvik service without a window: sends the queued messages of the data source\n"
         "Ostrenda and stores the unread mail of the profile's inbox, in cycles.\n"
         "  --interval MINUTES  minutes between cycles, 0 to 1000 (default 20)\n"
         "  --retries N         retry count, 1 to 20 (default 1)\n"
         "  --once              run one cycle and exit\n"
         "  -h, --help          show this text\n"
         "One line per cycle and per failure goes to standard error. SIGTERM or SIGINT lets the\n"
         "message under way finish and exits with status 0.\n";
}
