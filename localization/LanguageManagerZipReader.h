#pragma once

#include <string>

#include "localization/LanguageManagerReader.h"

struct zip;

namespace orvel {

// Pages from a ZIP archive held in memory: "cc.locbin" marks language cc (and is its page "*"),
// "cc/page.locbin" holds a page. Entry names match without regard to letter case.
class TLanguageManagerZipReader : public TLanguageManagerReader {
public:
  // Keeps its own copy of the archive. Throws std::runtime_error when it is no readable ZIP.
  explicit TLanguageManagerZipReader(std::string archive);
  ~TLanguageManagerZipReader() override;
  TLanguageManagerZipReader(const TLanguageManagerZipReader&) = delete;
  TLanguageManagerZipReader& operator=(const TLanguageManagerZipReader&) = delete;

  // Throws std::runtime_error when the entry exists but cannot be inflated.
  std::optional<std::string> ReadPage(std::string_view pageName, TLanguageISO639 language) override;
  // Top-level entries in stored order, first two characters of each name without extension.
  std::vector<TLanguageISO639> GetLanguages() override;

private:
  std::string FArchive;  // libzip reads from this buffer for the reader's life
  zip* FZipFile = nullptr;
};

}  // namespace orvel
