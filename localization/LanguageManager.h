#pragma once

#include "localization/LanguageManagerClass.h"
#include "localization/ListID.h"

#include <vector>

namespace orvel {

// The texts of one language. A page is read from the reader the first time one of its keys is
// asked for and kept; a page the reader does not have is kept empty. Page names and keys are
// case-sensitive.
class TLanguageManager : public TLanguageManagerClass {
public:
  explicit TLanguageManager(TLanguageISO639 language);

  void SetReader(std::shared_ptr<TLanguageManagerReader> value) override;
  std::shared_ptr<TLanguageManagerReader> GetReader() const override;
  TLanguageISO639 GetLanguage() const override;
  std::string StringN(std::string_view key, std::string_view page) override;
  std::string Str(std::string_view key, std::string_view page) override;

  // Throws std::runtime_error "There is no language reader assigned." when a page must be read
  // and no reader is set, and the reader's error for a damaged page (which is then not kept, so
  // the next lookup reads it again).
  bool TryStringN(std::string_view key, std::string_view page, std::string& value);

private:
  const TLanguagePage& FindOrInitializePage(std::string_view page);
  const TLanguagePage& InitializePage(std::string_view page);

  TLanguageISO639 FLanguage;
  std::shared_ptr<TLanguageManagerReader> FReader;
  std::vector<TListID<TLanguagePage>> FFile;
};

}  // namespace orvel
