#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvel {

// One argument of Format: text for "%S"/"%s", a whole number for "%D"/"%d".
class FormatArg {
public:
  FormatArg(const char* text) : value_(std::string(text)) {}
  FormatArg(std::string text) : value_(std::move(text)) {}
  FormatArg(std::string_view text) : value_(std::string(text)) {}
  template <typename Int, typename = std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>>
  FormatArg(Int number) : value_(static_cast<std::int64_t>(number)) {}

  const std::variant<std::string, std::int64_t>& value() const { return value_; }

private:
  std::variant<std::string, std::int64_t> value_;
};

// "%S" and "%s" take the next text argument, "%D" and "%d" the next integer in decimal, in order.
// Any other character, "%" included, stands as written. A missing argument or one of the wrong
// kind throws std::invalid_argument: a message built wrongly is a programming error.
std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args);

}  // namespace orvel
