#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// An argument longer than one character that begins with "-" or "/" is a switch; a leading "/"
// reads as "-"; its name is the rest with the letters A to Z lower-cased; its value is the
// argument that follows it (whose leading "/" also reads as "-").
bool IsSwitch(std::string_view argument);
// The switch's name ("/UI" -> "ui", "--x" -> "-x"); empty when `argument` is not a switch.
std::string SwitchName(std::string_view argument);
// Index of the first argument that is the switch `name`; arguments[0] (the program) is skipped.
std::optional<std::size_t> FindSwitch(const std::vector<std::string>& arguments, std::string_view name);
bool HasSwitch(const std::vector<std::string>& arguments, std::string_view name);
// The argument after the switch `name`; nullopt when the switch is absent or is the last argument.
std::optional<std::string> SwitchValue(const std::vector<std::string>& arguments, std::string_view name);

}  // namespace orvel
