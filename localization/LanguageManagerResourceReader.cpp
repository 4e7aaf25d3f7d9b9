/*
 * Finds the language archive linked into the program by name and hands a copy of its bytes to the
 * ZIP reader base.
 */
#include "localization/LanguageManagerResourceReader.h"

#include "util/Format.h"
#include "util/Strings.h"

#include <stdexcept>

// The language archive, generated at build time from the texts in localization/lang.
extern const unsigned char OrvelLocalizationsArchive[];
extern const std::size_t OrvelLocalizationsArchiveSize;

namespace orvel {
namespace {

std::string OpenResource(std::string_view resourceName) {
  const auto bytes = FindEmbeddedResource(resourceName);
  if (!bytes) throw std::runtime_error(Format("Language resource could not be opened.\r\"%s\"", {resourceName}));
  // Copied because the ZIP reader base keeps its own archive string.
  return std::string(*bytes);
}

}  // namespace

std::optional<std::string_view> FindEmbeddedResource(std::string_view name) {
  // Only the one archive name is known; "localizations" matches "LOCALIZATIONS" because case is
  // ignored.
  if (SameText(name, LocalizationsResourceName)) {
    return std::string_view(reinterpret_cast<const char*>(OrvelLocalizationsArchive), OrvelLocalizationsArchiveSize);
  }
  return std::nullopt;
}

TLanguageManagerResourceReader::TLanguageManagerResourceReader(std::string_view resourceName)
    : TLanguageManagerZipReader(OpenResource(resourceName)) {}

}  // namespace orvel
