/*
 * Joins two TLanguageManager objects over one shared reader: each lookup asks the primary language
 * first and the fallback only when the primary lacks the key.
 */
#include "localization/LanguageManagerWithFallback.h"

#include <utility>

namespace orvel {

TLanguageManagerWithFallback::TLanguageManagerWithFallback(TLanguageISO639 language, TLanguageISO639 languageFallback)
    : FPrimary(language), FFallback(languageFallback) {}

void TLanguageManagerWithFallback::SetReader(std::shared_ptr<TLanguageManagerReader> value) {
  FPrimary.SetReader(value);
  FFallback.SetReader(value);
  FReader = std::move(value);
}

std::shared_ptr<TLanguageManagerReader> TLanguageManagerWithFallback::GetReader() const { return FReader; }

TLanguageISO639 TLanguageManagerWithFallback::GetLanguage() const { return FPrimary.GetLanguage(); }

TLanguageISO639 TLanguageManagerWithFallback::GetFallbackLanguage() const { return FFallback.GetLanguage(); }

std::string TLanguageManagerWithFallback::StringN(std::string_view key, std::string_view page) {
  std::string value;
  // TryStringN separates "missing" from "empty": a key the primary has with empty text is returned
  // as empty, not replaced by the fallback.
  if (FPrimary.TryStringN(key, page, value)) return value;
  return FFallback.StringN(key, page);
}

std::string TLanguageManagerWithFallback::Str(std::string_view key, std::string_view page) {
  std::string value;
  if (FPrimary.TryStringN(key, page, value)) return value;
  // The fallback's Str, not the primary's, produces the marker when both lack the key.
  return FFallback.Str(key, page);
}

}  // namespace orvel
