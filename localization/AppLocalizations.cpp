/*
 * Holds the process-wide language manager in a function-local static and builds it from a chosen
 * language and a reader. InitAppLanguage lists the archive's languages, ChooseAppLanguage picks
 * one, and SetAppLanguage installs it. AppString falls back to the marker text while no manager is
 * set.
 */
#include "localization/AppLocalizations.h"

#include "localization/LanguageManager.h"
#include "localization/LanguageManagerResourceReader.h"
#include "localization/LanguageManagerWithFallback.h"

#include <algorithm>
#include <utility>

namespace orvel {
namespace {

std::unique_ptr<TLanguageManagerClass>& Manager() {
  // A function-local static is created on first use, so it does not depend on static
  // initialisation order.
  static std::unique_ptr<TLanguageManagerClass> manager;
  return manager;
}

bool Contains(const std::vector<TLanguageISO639>& languages, TLanguageISO639 language) {
  return std::find(languages.begin(), languages.end(), language) != languages.end();
}

}  // namespace

TLanguageManagerClass* AppLanguageManager() { return Manager().get(); }

void SetAppLanguage(TLanguageISO639 language, TLanguageISO639 languageFallback,
                    std::shared_ptr<TLanguageManagerReader> reader) {
  // Released before the new manager is built, so if building throws, AppLanguageManager() returns
  // nullptr rather than the old manager.
  Manager().reset();
  std::unique_ptr<TLanguageManagerClass> manager;
  // Example: (de, en) gets a fallback manager; (en, en) and (de, ISO_xx) get a plain one.
  if (languageFallback != language && languageFallback != TLanguageISO639::ISO_xx) {
    manager = std::make_unique<TLanguageManagerWithFallback>(language, languageFallback);
  } else {
    manager = std::make_unique<TLanguageManager>(language);
  }
  manager->SetReader(std::move(reader));
  Manager() = std::move(manager);
}

void ResetAppLanguage() { Manager().reset(); }

std::string AppString(std::string_view key, std::string_view page) {
  TLanguageManagerClass* manager = AppLanguageManager();
  return manager ? manager->S(key, page) : LanguageMarker(page, key);
}

TLanguageISO639 ChooseAppLanguage(const std::vector<TLanguageISO639>& availableLanguages,
                                  std::optional<std::string_view> languageOption) {
  TLanguageISO639 language = UserLanguage();
  // English is assumed to be in the archive; it is used without checking.
  if (!Contains(availableLanguages, language)) language = TLanguageISO639::ISO_en;
  if (languageOption) {
    // "de-AT" is cut to "de"; a one-character option is passed on as it is.
    const TLanguageISO639 chosen = CodeToLanguage(languageOption->substr(0, 2));
    if (chosen != TLanguageISO639::ISO_xx && Contains(availableLanguages, chosen)) language = chosen;
  }
  return language;
}

std::vector<TLanguageISO639> InitAppLanguage(std::optional<std::string_view> languageOption) {
  auto reader = std::make_shared<TLanguageManagerResourceReader>("localizations");
  std::vector<TLanguageISO639> available = reader->GetLanguages();
  SetAppLanguage(ChooseAppLanguage(available, languageOption), TLanguageISO639::ISO_en, std::move(reader));
  return available;
}

}  // namespace orvel
