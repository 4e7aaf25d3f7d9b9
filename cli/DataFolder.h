#pragma once

#include <string>

#include "engine/Engine.h"

namespace orvel::cli {

// The data folder a command works on, absolute and ending with "/": `dataDir` (resolved against
// the current folder) or, when empty, the engine's standard LocalFolder.
std::string ResolveDataFolder(const std::string& dataDir);

// The single-instance lock identifier of a data folder: InstanceIdentifier of the folder's real
// path ending with "/", so every spelling of the same folder gives the same lock. Every process
// that changes the folder (orvelsync-cli, OrvelSync) takes
// TSingleInstanceLock(DataFolderLockIdentifier(folder), folder).
std::string DataFolderLockIdentifier(const std::string& dataFolder);

// Makes sure the folder exists and can be read and written; throws TUsageError otherwise.
void RequireUsableDataFolder(const std::string& dataFolder);

// Starts the engine on the folder without the sync thread. With a custom folder the cache is
// "<folder>/Cache" and no older data folder is moved in. Throws TUsageError when the folder or
// its settings or rules cannot be read; other start-up entries go to stderr.
TSyncEngine OpenEngine(const std::string& dataFolder, bool customFolder);

}  // namespace orvel::cli
