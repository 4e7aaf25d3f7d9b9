#pragma once

#include <optional>
#include <string_view>

#include "localization/LanguageManagerZipReader.h"

namespace orvel {

// The name of the language archive built into the program.
inline constexpr std::string_view LocalizationsResourceName = "LOCALIZATIONS";

// The bytes of a resource linked into the program, names matched without regard to case;
// nullopt when there is none of that name.
std::optional<std::string_view> FindEmbeddedResource(std::string_view name);

// The language archive built into the program.
class TLanguageManagerResourceReader : public TLanguageManagerZipReader {
public:
  // Throws std::runtime_error "Language resource could not be opened.\r\"<name>\"" when the
  // program holds no resource of that name.
  explicit TLanguageManagerResourceReader(std::string_view resourceName);
};

}  // namespace orvel
