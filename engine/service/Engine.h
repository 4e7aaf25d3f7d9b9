#pragma once

#include <memory>
#include <string>

#include "engine/service/SyncService.h"
#include "engine/service/SyncTimer.h"

namespace orvel {

struct TEngineOptions {
  TSyncService::Folders Folders;  // empty: the user's standard folders
  // Where an older version kept its data; empty: the standard legacy folder.
  std::string LegacyFolder;
  bool MoveLegacyData = true;     // off for a data folder chosen by hand
  std::shared_ptr<TClock> Clock;  // empty: the system clock
  bool StartSyncThread = true;    // the command line runs its queue itself
  // Off for a process without the data folder's lock: starting then changes no file (no older
  // data folder moved in, no clear-text password moved out of a rule's files).
  bool MayWrite = true;
  // Where the log's history is kept; empty: the user's state folder (see TSyncService).
  std::string HistoryFolder;
  bool KeepHistory = true;  // off: no history is written (the caller may set one later)
};

// The running engine: the service and its sync thread.
struct TSyncEngine {
  std::unique_ptr<TSyncService> Service;
  std::unique_ptr<TSyncTimer> Timer;
};

// Brings the engine up: creates the service, moves an older data folder into place, loads the
// settings and the rules, and starts the sync thread. Read errors are logged and the engine
// starts with what it has; only a data or cache folder that cannot be created throws.
TSyncEngine StartEngine(const TEngineOptions& options = {});

// Ends a pending confirmation wait, asks a running sync to stop at its next check point and waits
// for the thread, then writes the settings and every rule's rule.ini. Write errors propagate.
void ShutdownEngine(TSyncEngine& engine);

// The folder an older version used: "VelmorSoftware/Sync Service/" in the local data folder.
std::string LegacyDataFolder();

// Moves `legacyFolder` into the service's data folder (its "Cache" is dropped). Files that
// cannot be copied stay where they are, so nothing is lost; the rest is removed.
void MoveLegacyDataFolder(TSyncService& service, const std::string& legacyFolder);

}  // namespace orvel
