#include "cli/DataFolder.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "cli/Cli.h"
#include "cli/LogCommand.h"
#include "platform/SingleInstance.h"
#include "util/Paths.h"

namespace fs = std::filesystem;

namespace orvel::cli {

std::string ResolveDataFolder(const std::string& dataDir) {
  if (dataDir.empty()) return GetUserAppDataFolder("Sync Service", 1, false);
  return IncludeTrailingPathDelimiter(fs::absolute(dataDir).lexically_normal().string());
}

void RequireUsableDataFolder(const std::string& dataFolder) {
  std::error_code error;
  fs::create_directories(dataFolder, error);
  if (error) throw TUsageError("cannot create the data folder " + dataFolder + ": " + error.message());
  if (!fs::is_directory(dataFolder, error)) throw TUsageError("the data folder " + dataFolder + " is not a folder");
  if (access(dataFolder.c_str(), R_OK | W_OK | X_OK) != 0)
    throw TUsageError("the data folder " + dataFolder + " cannot be read and written");
}

TSyncEngine OpenEngine(const std::string& dataFolder, bool customFolder, bool mayWrite) {
  TEngineOptions options;
  options.MayWrite = mayWrite;
  options.Folders.LocalFolder = dataFolder;
  if (customFolder) {
    options.Folders.LocalCache = dataFolder + "Cache";
    options.MoveLegacyData = false;  // an older version's data belongs in the standard folder only
  }
  options.StartSyncThread = false;
  // Taken on below, once the folder proved readable: a refused command leaves no trace.
  options.KeepHistory = false;
  TSyncEngine engine;
  try {
    engine = StartEngine(options);
  } catch (const std::exception& error) {
    throw TUsageError("cannot use the data folder " + dataFolder + ": " + error.what());
  }
  // Going on after a failed read would write defaults over the user's settings or rules.
  const std::vector<TLog> log = engine.Service->Log();
  for (auto entry = log.rbegin(); entry != log.rend(); ++entry) {
    if (entry->Title == LogTitle::ErrorReadingSettings || entry->Title == LogTitle::ErrorReadingRules)
      throw TUsageError(entry->Text);
    std::fprintf(stderr, "orvelsync-cli: %s: %s\n", entry->Title.c_str(), entry->Text.c_str());
  }
  // A process without the data folder's lock only reads.
  if (mayWrite) engine.Service->SetHistoryFolder(HistoryFolderFor(dataFolder, customFolder));
  return engine;
}

}  // namespace orvel::cli
