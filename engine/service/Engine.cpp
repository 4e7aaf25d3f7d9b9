/*
 * Brings the engine up and down, and moves an older data folder into the service's data folder.
 * StartEngine sets the history folder, clock and rewrite permission on the service before loading
 * settings and rules, so they are in place during the load, then starts the sync thread when
 * asked. ShutdownEngine marks the service as shutting down before it ends the thread, so a run
 * stops at its next check point, and writes settings and rules only once the thread has ended.
 */
#include "engine/service/Engine.h"

#include <filesystem>

#include "util/Paths.h"

namespace fs = std::filesystem;

namespace orvel {
namespace {

// Copies every file below `from` into `to`, removing each source file once its copy is in
// place. Returns false when any file stayed behind.
bool MoveTree(const fs::path& from, const fs::path& to) {
  bool complete = true;
  std::error_code error;
  // An error of the walk itself ends it, since `error` is tested before each step; an error on one
  // entry goes to `step` and affects only that entry.
  for (auto it = fs::recursive_directory_iterator(from, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // The same relative path under `to`: walking from /a, the entry /a/x/f.txt becomes to/x/f.txt.
    const fs::path target = to / it->path().lexically_relative(from);
    std::error_code step;
    if (it->is_directory(step)) {
      fs::create_directories(target, step);
    } else if (fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, step)) {
      fs::remove(it->path(), step);
    } else {
      complete = false;
    }
  }
  // Also false when the walk itself failed, even if every file it reached was moved.
  return complete && !error;
}

}  // namespace

std::string LegacyDataFolder() { return GetAppDataFolder("Sync Service", "VelmorSoftware", 0, false); }

void MoveLegacyDataFolder(TSyncService& service, const std::string& legacyFolder) {
  std::error_code error;
  if (legacyFolder.empty() || !fs::is_directory(legacyFolder, error)) return;
  // The cache is deleted, not moved.
  fs::remove_all(fs::path(legacyFolder) / "Cache", error);
  if (MoveTree(legacyFolder, service.LocalFolder())) {
    // Only a complete move deletes the old folder; otherwise what stayed behind is left there and
    // the user is told.
    fs::remove_all(legacyFolder, error);
  } else {
    service.AddLog("Error Moving Data",
                   "Some files of the old data folder could not be moved and were left in " + legacyFolder,
                   TLogMode::Warning);
  }
}

TSyncEngine StartEngine(const TEngineOptions& options) {
  auto service = std::make_unique<TSyncService>(options.Folders);
  // KeepHistory off passes an empty folder; otherwise a given folder replaces the default.
  if (!options.KeepHistory)
    service->SetHistoryFolder("");
  else if (!options.HistoryFolder.empty())
    service->SetHistoryFolder(options.HistoryFolder);
  if (options.Clock) service->SetClock(options.Clock);
  service->SetRewriteOnLoad(options.MayWrite);
  // Moving the old folder writes files, so it is skipped when MayWrite is off.
  if (options.MoveLegacyData && options.MayWrite)
    MoveLegacyDataFolder(*service, options.LegacyFolder.empty() ? LegacyDataFolder() : options.LegacyFolder);
  // Each load is caught on its own: unreadable settings still let the rules load, and the engine
  // starts with whatever was read.
  try {
    service->LoadSettings();
  } catch (const std::exception&) {
    service->AddLog(LogTitle::ErrorReadingSettings, "Settings file could not be read. " + service->GetSettingsFile(),
                    TLogMode::Error);
  }
  try {
    service->LoadRules();
  } catch (const std::exception&) {
    service->AddLog(LogTitle::ErrorReadingRules, "The rule files could not be read. " + service->GetRulesFolder(),
                    TLogMode::Error);
  }
  TSyncEngine engine{std::move(service), nullptr};
  if (options.StartSyncThread) {
    engine.Timer = std::make_unique<TSyncTimer>(*engine.Service);
    engine.Timer->Start();
  }
  return engine;
}

void ShutdownEngine(TSyncEngine& engine) {
  TSyncService& service = *engine.Service;
  // Quitting should not wait for a long sync to finish: it stops at its next check point, which
  // leaves every file whole and the index as it was.
  service.BeginShutdown();
  // The timer is missing when StartSyncThread was off, and may exist without having been started.
  if (engine.Timer && engine.Timer->Started()) {
    engine.Timer->Terminate();
    engine.Timer->WaitFor();
  }
  // Written after the thread has been joined, so no run changes the rules while they are written.
  service.WriteSettings();
  service.WriteRules();
}

}  // namespace orvel
