#pragma once

#include <string>
#include <string_view>

#include "engine/model/SyncFolder.h"

namespace orvel {

// The name (no folder) of the download-cache file for `fileName` of an FTP location: `prefix`
// ("temp_" or "temp_compare_") and a SHA-256 digest of the server, port, account and path. The
// name stays short whatever the file's name (a file system takes 255 bytes), and files of two
// servers or accounts never meet in the cache.
std::string FtpCacheFileName(const TSyncFolder& folder, std::string_view prefix, const std::string& fileName);

}  // namespace orvel
