#pragma once

#include <filesystem>
#include <string>

#include "engine/service/SyncService.h"

namespace orvel::cli {

// What one LOCATION argument of `rule add` names.
struct TLocationArgument {
  TFolderType Type = TFolderType::Directory;
  std::string Path;  // local folders: absolute and normalised, no trailing "/"; FTP: the location text
  std::string Display;  // for messages: an FTP password shows as "****"
};

// The one place where location arguments are understood; throws TUsageError for ones this build
// cannot use. Relative paths are resolved against `currentFolder`.
TLocationArgument ParseLocationArgument(const std::string& text, const std::filesystem::path& currentFolder);

// Appends the location to `rule` the way the new-rule wizard does: access for everyone, reachable
// (else TUsageError, and the rule is left as it was), its present content indexed.
void AddLocationToRule(TSyncItem& rule, const TLocationArgument& location, TLocationMode mode,
                       TSyncService& service);

}  // namespace orvel::cli
