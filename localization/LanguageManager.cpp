#include "localization/LanguageManager.h"

#include "localization/Locbin.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace orvel {

TLanguageManager::TLanguageManager(TLanguageISO639 language) : FLanguage(language) {}

void TLanguageManager::SetReader(std::shared_ptr<TLanguageManagerReader> value) { FReader = std::move(value); }

std::shared_ptr<TLanguageManagerReader> TLanguageManager::GetReader() const { return FReader; }

TLanguageISO639 TLanguageManager::GetLanguage() const { return FLanguage; }

const TLanguagePage& TLanguageManager::FindOrInitializePage(std::string_view page) {
  for (const auto& entry : FFile) {
    if (entry.ID == page) return entry.Value;
  }
  return InitializePage(page);
}

const TLanguagePage& TLanguageManager::InitializePage(std::string_view page) {
  if (!FReader) throw std::runtime_error("There is no language reader assigned.");
  TListID<TLanguagePage> entry{std::string(page), {}};
  const std::optional<std::string> bytes = FReader->ReadPage(page, FLanguage);
  // A damaged page throws here, before it is stored, so the next lookup reads it again.
  if (bytes && !bytes->empty()) LoadPage(*bytes, entry.Value);
  // Stored even when empty: a page the language lacks is not looked for again.
  FFile.push_back(std::move(entry));
  return FFile.back().Value;
}

bool TLanguageManager::TryStringN(std::string_view key, std::string_view page, std::string& value) {
  const TLanguagePage& texts = FindOrInitializePage(page);
  // Pages are sorted by key; the first of equal keys is the one a search from the start finds.
  const auto found = std::lower_bound(texts.begin(), texts.end(), key,
                                      [](const TListID<std::string>& record, std::string_view k) { return record.ID < k; });
  if (found != texts.end() && found->ID == key) {
    value = found->Value;
    return true;
  }
  value.clear();
  return false;
}

std::string TLanguageManager::Str(std::string_view key, std::string_view page) {
  std::string value;
  return TryStringN(key, page, value) ? value : LanguageMarker(page, key);
}

std::string TLanguageManager::StringN(std::string_view key, std::string_view page) {
  std::string value;
  TryStringN(key, page, value);
  return value;
}

}  // namespace orvel
