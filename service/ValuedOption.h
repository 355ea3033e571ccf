// The programs' options that take a value, written "--name VALUE" or "--name=VALUE".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace startup {

// Tries args[i] as one of `names`. Returns the name it is, or an empty view when it is none of
// them. On a match `value` holds the value and i points at the last argument used; a value that
// is missing (the option is the last argument) sets `error` to "<name> needs a value".
std::string_view TakeValuedOption(const std::vector<std::string>& args, std::size_t& i,
                                  std::span<const std::string_view> names, std::string& value, std::string& error);

}  // namespace startup
