#pragma once

#include "localization/LanguageManager.h"

namespace orvel {

// Texts of one language, completed from a second one (English in practice).
class TLanguageManagerWithFallback : public TLanguageManagerClass {
public:
  TLanguageManagerWithFallback(TLanguageISO639 language, TLanguageISO639 languageFallback);

  // Both inner managers get the same reader.
  void SetReader(std::shared_ptr<TLanguageManagerReader> value) override;
  std::shared_ptr<TLanguageManagerReader> GetReader() const override;
  TLanguageISO639 GetLanguage() const override;
  TLanguageISO639 GetFallbackLanguage() const;
  // The primary text, else the fallback's, else empty.
  std::string StringN(std::string_view key, std::string_view page) override;
  // The primary text, else the fallback's Str (the marker when both lack it).
  std::string Str(std::string_view key, std::string_view page) override;

private:
  TLanguageManager FPrimary;
  TLanguageManager FFallback;
  std::shared_ptr<TLanguageManagerReader> FReader;
};

}  // namespace orvel
