#include "service/ValuedOption.h"

namespace startup {

std::string_view TakeValuedOption(const std::vector<std::string>& args, std::size_t& i,
                                  std::span<const std::string_view> names, std::string& value, std::string& error) {
  const std::string_view arg = args[i];
  for (const std::string_view name : names) {
    if (arg == name) {
      if (i + 1 < args.size()) value = args[++i];
      else error = std::string(name) + " needs a value";
      return name;
    }
    if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
      value = std::string(arg.substr(name.size() + 1));
      return name;
    }
  }
  return {};
}

}  // namespace startup
