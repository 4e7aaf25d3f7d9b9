#pragma once

#include <string>

namespace orvel::platform {

// Makes a new folder "<parent>/<prefix>XXXXXX" that only this user may enter (mode 0700). It is
// made fresh under a name nobody could guess ahead, so no other user can have put, linked or
// replaced anything in it. Returns its path without a trailing "/"; throws std::system_error.
std::string MakePrivateFolder(const std::string& parent, const std::string& prefix);

// True when `path` is a folder (not a link) that MakePrivateFolder could have made under `parent`
// with `prefix`: directly in `parent`, named with the prefix, owned by this user, mode 0700.
bool IsPrivateFolder(const std::string& path, const std::string& parent, const std::string& prefix);

}  // namespace orvel::platform
