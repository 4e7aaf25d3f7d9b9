/*
 * Builds the "[[page@key]]" marker and turns a text that is exactly one such marker back into a
 * lookup through S.
 */
#include "localization/LanguageManagerClass.h"

#include "util/Format.h"
#include "util/Strings.h"

namespace orvel {

std::string LanguageMarker(std::string_view page, std::string_view key) {
  return Format("[[%s@%s]]", {page, key});
}

bool TLanguageManagerClass::ParseStrInplace(std::string& text) {
  if (text.size() < 4 || !StartsWith(text, "[[") || !EndsWith(text, "]]")) return false;
  const std::string_view inner = std::string_view(text).substr(2, text.size() - 4);
  const auto at = inner.find('@');
  if (at == std::string_view::npos) return false;
  // Example: "[[main@title]]" splits into page "main" and key "title"; any later "@" stays in the
  // key.
  text = S(inner.substr(at + 1), inner.substr(0, at));
  return true;
}

}  // namespace orvel
