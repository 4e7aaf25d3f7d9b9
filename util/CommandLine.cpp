/*
 * Finds switches in an argument list: FindSwitch compares each switch's lower-cased name with the
 * wanted name lower-cased the same way, and HasSwitch and SwitchValue build on it.
 */
#include "util/CommandLine.h"

#include "util/Strings.h"

namespace orvel {

bool IsSwitch(std::string_view argument) {
  return argument.size() > 1 && (argument.front() == '-' || argument.front() == '/');
}

std::string SwitchName(std::string_view argument) {
  return IsSwitch(argument) ? LowerCase(argument.substr(1)) : std::string();
}

std::optional<std::size_t> FindSwitch(const std::vector<std::string>& arguments, std::string_view name) {
  const std::string wanted = LowerCase(name);
  // Starts at 1 so the program name in arguments[0] is never taken for a switch, even when it
  // begins with "/".
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (IsSwitch(arguments[i]) && SwitchName(arguments[i]) == wanted) return i;
  }
  return std::nullopt;
}

bool HasSwitch(const std::vector<std::string>& arguments, std::string_view name) {
  return FindSwitch(arguments, name).has_value();
}

std::optional<std::string> SwitchValue(const std::vector<std::string>& arguments, std::string_view name) {
  const auto index = FindSwitch(arguments, name);
  if (!index || *index + 1 >= arguments.size()) return std::nullopt;
  std::string value = arguments[*index + 1];
  // The next argument is returned even when it is itself a switch: {"p", "/o", "/x"} gives "-x".
  if (!value.empty() && value.front() == '/') value.front() = '-';
  return value;
}

}  // namespace orvel
