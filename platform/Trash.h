#pragma once

#include <string>

namespace orvel::platform {

// Moves a file or a whole folder to the desktop's trash (freedesktop.org Trash), recording its
// original path so it can be restored. Throws std::runtime_error with the system's reason.
void MoveFileToTrash(const std::string& path);
void MoveFolderToTrash(const std::string& path);

}  // namespace orvel::platform
