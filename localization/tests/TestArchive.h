#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "localization/ListID.h"

namespace orvel::testing {

// A deflate ZIP archive in memory holding the given entries in the given order.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries);

// The .locbin bytes of (key, text) pairs.
std::string Page(const TLanguagePage& records);

// Sets the locale variables for one test and restores them afterwards.
class LocaleScope {
public:
  LocaleScope();
  ~LocaleScope();
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

  // Unset when nullopt.
  void Set(std::optional<std::string> lcAll, std::optional<std::string> lcMessages, std::optional<std::string> lang);

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace orvel::testing
