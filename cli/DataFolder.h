#pragma once

#include <string>

#include "engine/service/Engine.h"
#include "platform/SingleInstance.h"

namespace orvel::cli {

// The data folder a command works on, absolute and ending with "/": `dataDir` (resolved against
// the current folder) or, when empty, the engine's standard LocalFolder.
std::string ResolveDataFolder(const std::string& dataDir);

// Every process that changes a data folder (orvelsync-cli, OrvelSync) holds
// TSingleInstanceLock(DataFolderLockName, folder, TLockPlace::GivenFolder): the file
// ".orvelsync.lock" inside the folder, which every spelling of the folder and every environment
// reaches.
inline constexpr const char* DataFolderLockName = ".orvelsync";

// Makes sure the folder exists and can be read and written; throws TUsageError otherwise.
void RequireUsableDataFolder(const std::string& dataFolder);

// Starts the engine on the folder without the sync thread. With a custom folder the cache is
// "<folder>/Cache" and no older data folder is moved in. Throws TUsageError when the folder or
// its settings or rules cannot be read; other start-up entries go to stderr.
// `mayWrite` false (the data folder's lock is held elsewhere): opening changes no file. Otherwise
// the log's history is kept (see HistoryFolderFor) from the first entry after opening.
TSyncEngine OpenEngine(const std::string& dataFolder, bool customFolder, bool mayWrite = true);

}  // namespace orvel::cli
