#pragma once

#include <string>

#include "engine/SyncFolder.h"

namespace orvel {

// The one place where a location's text meets its file, so the handling of FTP passwords
// (kept out of the file) lives in a single spot.
std::string LocationTextToStore(const TSyncFolder& folder);
std::string LocationTextFromStore(const std::string& stored, TFolderType type);

}  // namespace orvel
