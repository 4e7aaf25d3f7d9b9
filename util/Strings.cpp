/*
 * ASCII-only text helpers: case conversion and case-insensitive comparison and search all go
 * through the one Lower/Upper mapping in the anonymous namespace, so every byte outside A-Z and
 * a-z passes through unchanged. Trim treats exactly space, tab, CR and LF as blanks.
 */
#include "util/Strings.h"

#include <algorithm>

namespace orvel {
namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::string LowerCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), Lower);
  return result;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), Upper);
  return result;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// An empty `what` matches at `from` itself, so FindText("abc", "", 3) returns 3. A `from` past the
// end returns npos before any iterator is formed from it.
std::size_t FindText(std::string_view text, std::string_view what, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), what.begin(), what.end(),
                        [](char x, char y) { return Lower(x) == Lower(y); });
  // std::search returns the end iterator both when nothing matches and when an empty needle sits
  // at the very end, so the empty case has to be told apart here.
  return it == text.end() && !what.empty() ? std::string_view::npos
                                           : static_cast<std::size_t>(it - text.begin());
}

std::string Trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  // For an all-blank text both loops stop at the same index, giving an empty string.
  return std::string(text.substr(begin, end - begin));
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool EndsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

}  // namespace orvel
