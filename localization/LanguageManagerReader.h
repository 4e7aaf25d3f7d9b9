#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localization/LanguageTable.h"

namespace orvel {

// Where the pages of the languages come from.
class TLanguageManagerReader {
public:
  virtual ~TLanguageManagerReader() = default;

  // The bytes of `pageName` in `language` ("*" is the language's own marker page); nullopt when
  // the source has no such page.
  virtual std::optional<std::string> ReadPage(std::string_view pageName, TLanguageISO639 language) = 0;
  // The languages the source holds, in its order, each once.
  virtual std::vector<TLanguageISO639> GetLanguages() = 0;
};

}  // namespace orvel
