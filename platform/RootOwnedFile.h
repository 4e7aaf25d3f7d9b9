#pragma once

#include <string>

namespace orvel::platform {

// Why a user other than root could change the file at `path`, or empty when none can: the file
// (links resolved) is a regular file of root's that nobody else may write, and every folder on
// the way to it belongs to root and is writable by nobody else, or is sticky like /tmp (there
// others can add entries but cannot rename or remove root's). A group of gid 0 counts as root's.
// `resolved` receives the path with every link resolved: that, not `path`, is what to run, since
// a link on the way may sit where a user can change it.
std::string NotRootOwnedReason(const std::string& path, std::string& resolved);

}  // namespace orvel::platform
