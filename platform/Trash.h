#pragma once

#include <string>
#include <string_view>

namespace orvel::platform {

// Moves a file or a whole folder to the desktop's trash (freedesktop.org Trash), recording its
// original path so it can be restored. Throws std::runtime_error with the system's reason.
void MoveFileToTrash(const std::string& path);
void MoveFolderToTrash(const std::string& path);

// ".Trash" or ".Trash-<uid>": the trash folder kept at the top of a drive that is not the home's.
bool IsTrashFolderName(std::string_view name);
// Folders a file system or another system keeps at the top of a drive ("lost+found", the trash,
// "System Volume Information", "$RECYCLE.BIN"): a drive holding only these holds no user files.
bool IsDriveHousekeepingName(std::string_view name);

}  // namespace orvel::platform
