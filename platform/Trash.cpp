#include "platform/Trash.h"

#include <gio/gio.h>

#include <stdexcept>

namespace orvel::platform {
namespace {

// GIO moves files and folders alike, renaming within the file system's trash and writing the
// .trashinfo record, so both entry points share one call.
void Trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return;
  const std::string message = error ? error->message : "cannot move " + path + " to the trash";
  g_clear_error(&error);
  throw std::runtime_error(message);
}

}  // namespace

void MoveFileToTrash(const std::string& path) { Trash(path); }
void MoveFolderToTrash(const std::string& path) { Trash(path); }

bool IsTrashFolderName(std::string_view name) {
  if (name == ".Trash") return true;
  constexpr std::string_view prefix = ".Trash-";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsDriveHousekeepingName(std::string_view name) {
  return IsTrashFolderName(name) || name == "lost+found" || name == "System Volume Information" ||
         name == "$RECYCLE.BIN";
}

}  // namespace orvel::platform
