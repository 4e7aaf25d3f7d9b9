#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "localization/LanguageManagerReader.h"
#include "localization/LanguageTable.h"

namespace orvel {

// Text lookup by key and page. Lookups load pages lazily, so they are not const. Main thread only.
class TLanguageManagerClass {
public:
  virtual ~TLanguageManagerClass() = default;

  // The reader is shared: a manager with a fallback hands it to both inner managers.
  virtual void SetReader(std::shared_ptr<TLanguageManagerReader> value) = 0;
  virtual std::shared_ptr<TLanguageManagerReader> GetReader() const = 0;
  virtual TLanguageISO639 GetLanguage() const = 0;
  // The text of `key` on page `page`; empty when missing.
  virtual std::string StringN(std::string_view key, std::string_view page) = 0;
  // The text of `key` on page `page`; the marker "[[page@key]]" when missing.
  virtual std::string Str(std::string_view key, std::string_view page) = 0;

  std::string S(std::string_view key, std::string_view page) { return Str(key, page); }

  // A text that is exactly one marker "[[page@key]]" becomes S(key, page) and the result is true
  // (the page ends at the first "@"). Anything else (empty, no "@", text around the marker) stays
  // and the result is false.
  bool ParseStrInplace(std::string& text);
};

// The marker text a missing key is shown as: "[[" page "@" key "]]".
std::string LanguageMarker(std::string_view page, std::string_view key);

}  // namespace orvel
