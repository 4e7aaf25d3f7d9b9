#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localization/LanguageManagerClass.h"

namespace orvel {

// The process-wide language manager; nullptr until SetAppLanguage. Main thread only.
TLanguageManagerClass* AppLanguageManager();

// Replaces the process-wide manager: with a fallback when `languageFallback` differs from
// `language` and is not ISO_xx, else a plain one; the new manager gets `reader`.
void SetAppLanguage(TLanguageISO639 language, TLanguageISO639 languageFallback,
                    std::shared_ptr<TLanguageManagerReader> reader);
// Releases the process-wide manager (AppLanguageManager() is nullptr again).
void ResetAppLanguage();

// AppLanguageManager()->S(key, page); the marker "[[page@key]]" when no manager is set.
std::string AppString(std::string_view key, std::string_view page);

// The start-up choice: UserLanguage when available, else ISO_en; then the value of the option
// "language", when given: its first two characters unchanged in case ("de-AT" is German, "DE" no
// code), used only when that language is available.
TLanguageISO639 ChooseAppLanguage(const std::vector<TLanguageISO639>& availableLanguages,
                                  std::optional<std::string_view> languageOption);

// What the uninstaller does at start: opens the built-in archive ("localizations"), lists its
// languages, chooses as above and calls SetAppLanguage(choice, ISO_en, reader). Returns the
// available languages in archive order (for the language menu). Throws when the archive cannot
// be opened.
std::vector<TLanguageISO639> InitAppLanguage(std::optional<std::string_view> languageOption);

}  // namespace orvel
