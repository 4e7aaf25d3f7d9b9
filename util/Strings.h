#pragma once

#include <string>
#include <string_view>

namespace orvel {

// ASCII-only case folding: names of variables, keys and switches are ASCII, and folding
// other bytes would corrupt UTF-8 text.
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// Position of the first occurrence of `what` in `text` at or after `from`, ignoring ASCII case.
std::size_t FindText(std::string_view text, std::string_view what, std::size_t from = 0);
// Blanks (spaces, tabs, CR, LF) removed from both ends.
std::string Trim(std::string_view text);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

}  // namespace orvel
