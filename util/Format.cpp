/*
 * Builds a message by copying the pattern and replacing each two-character directive with the next
 * argument, whose kind is checked.
 */
#include "util/Format.h"

#include <stdexcept>

namespace orvel {

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::string result;
  result.reserve(pattern.size());
  auto next = args.begin();
  // position is the byte offset of the directive and is used only in the error message.
  auto take = [&](std::size_t position) -> const FormatArg& {
    if (next == args.end())
      throw std::invalid_argument("Format: no argument left for position " + std::to_string(position) + " of \"" +
                                  std::string(pattern) + "\"");
    return *next++;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // kind is the letter after a "%", or '\0' when there is none; a "%" at the end stays as
    // written, and in "%%s" the first "%" is copied while the second starts a directive.
    const char kind = i + 1 < pattern.size() && pattern[i] == '%' ? pattern[i + 1] : '\0';
    if (kind == 'S' || kind == 's') {
      const auto* text = std::get_if<std::string>(&take(i).value());
      if (!text) throw std::invalid_argument("Format: \"%" + std::string(1, kind) + "\" needs a text argument");
      result += *text;
      // Skips the directive letter.
      ++i;
    } else if (kind == 'D' || kind == 'd') {
      const auto* number = std::get_if<std::int64_t>(&take(i).value());
      if (!number) throw std::invalid_argument("Format: \"%" + std::string(1, kind) + "\" needs a number argument");
      result += std::to_string(*number);
      ++i;
    } else {
      result += pattern[i];
    }
  }
  return result;
}

}  // namespace orvel
