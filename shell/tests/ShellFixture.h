#pragma once

#include <QString>
#include <functional>
#include <filesystem>
#include <string>

#include "engine/model/Types.h"

namespace orvel::shell::testing {

// A rule between two fresh folders under `root`, checked at every schedule check (every
// RepeatEvery 0 minutes) or, with `schedule` Manual, only run when asked, written with its
// settings into the data folder before the program starts. The sync thread checks every second.
// Returns the rule's identifier.
std::string PrepareDataFolder(const std::string& dataFolder, const std::filesystem::path& root,
                              bool requireConfirmation, bool successNotifications = true,
                              TSyncTime schedule = TSyncTime::RepeatEvery);

// Polls the event loop until `done` or about 20 s passed; false on time-out.
bool WaitUntil(const std::function<bool()>& done);

// Whether another process holds the data folder's lock.
bool DataFolderLocked(const std::string& dataFolder);

}  // namespace orvel::shell::testing
