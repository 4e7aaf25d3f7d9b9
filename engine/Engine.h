#pragma once

#include <memory>
#include <string>

#include "engine/SyncService.h"

namespace orvel {

struct TEngineOptions {
  TSyncService::Folders Folders;  // empty: the user's standard folders
  // Where an older version kept its data; empty: the standard legacy folder.
  std::string LegacyFolder;
};

// Brings the engine up: creates the service, moves an older data folder into place, loads the
// settings and the rules. Read errors are logged and the engine starts with what it has; only
// a data or cache folder that cannot be created throws.
std::unique_ptr<TSyncService> StartEngine(const TEngineOptions& options = {});

// Ends a pending confirmation wait, then writes the settings and every rule's rule.ini.
// Write errors propagate.
void ShutdownEngine(TSyncService& service);

// The folder an older version used: "VelmorSoftware/Sync Service/" in the local data folder.
std::string LegacyDataFolder();

// Moves `legacyFolder` into the service's data folder (its "Cache" is dropped). Files that
// cannot be copied stay where they are, so nothing is lost; the rest is removed.
void MoveLegacyDataFolder(TSyncService& service, const std::string& legacyFolder);

}  // namespace orvel
