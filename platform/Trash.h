#pragma once

#include <string>
#include <string_view>

namespace orvel::platform {

// Moves a file or a whole folder to the desktop's trash (freedesktop.org Trash), recording its
// original path so it can be restored. Throws std::runtime_error with the system's reason.
void MoveFileToTrash(const std::string& path);
void MoveFolderToTrash(const std::string& path);

class TConfinedFolder;
// The entry `name` of a held folder (a file or link, or with `isFolder` a folder), handed to the
// trash by its path only after checking, right before, that the folder's path still leads to the
// held folder and that the entry is still of that kind, no link in a folder's place: throws
// std::runtime_error otherwise, and nothing moves.
void MoveToTrashAt(const TConfinedFolder& folder, const std::string& name, bool isFolder);

// ".Trash" or ".Trash-<uid>": the trash folder kept at the top of a drive that is not the home's.
bool IsTrashFolderName(std::string_view name);
// Folders a file system or another system keeps at the top of a drive ("lost+found", the trash,
// "System Volume Information", "$RECYCLE.BIN"): a drive holding only these holds no user files.
bool IsDriveHousekeepingName(std::string_view name);

}  // namespace orvel::platform
