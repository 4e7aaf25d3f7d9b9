#include "platform/Trash.h"

#include "platform/ConfinedFolder.h"
#include "platform/RaceHook.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

namespace {

// The home trash as freedesktop.org lays it out, filled relative to the held folder:
// the record goes to Trash/info first, then one renameat moves the very entry held into
// Trash/files. False when the entry lies on another file system than the home trash (the
// per-drive trash of other file systems is GIO's business).
bool TrashIntoHome(const TConfinedFolder& folder, const std::string& name, const struct stat& entry) {
  const std::string trash = std::string(g_get_user_data_dir()) + "/Trash";
  for (const char* part : {"", "/files", "/info"}) {
    const std::string path = trash + part;
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
      throw std::runtime_error("cannot make the trash folder " + path + ": " + std::strerror(errno));
  }
  const int files = ::open((trash + "/files").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int info = ::open((trash + "/info").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat filesFacts {};
  const bool sameDrive = files >= 0 && info >= 0 && ::fstat(files, &filesFacts) == 0 && filesFacts.st_dev == entry.st_dev;
  const auto closeBoth = [&] {
    if (files >= 0) ::close(files);
    if (info >= 0) ::close(info);
  };
  if (!sameDrive) {
    closeBoth();
    return false;
  }
  char* escaped = g_uri_escape_string((folder.Path() + name).c_str(), "/", FALSE);
  GDateTime* now = g_date_time_new_now_local();
  char* date = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S");
  const std::string record = std::string("[Trash Info]\nPath=") + escaped + "\nDeletionDate=" + date + "\n";
  g_free(date);
  g_date_time_unref(now);
  g_free(escaped);

  std::string failure;
  for (int attempt = 1; attempt < 1000 && failure.empty(); ++attempt) {
    const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
    const std::string recordName = candidate + ".trashinfo";
    const int fd = ::openat(info, recordName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST) failure = std::strerror(errno);
      continue;
    }
    const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    const bool closed = ::close(fd) == 0;
    if (written && closed &&
        ::renameat2(folder.Handle(), name.c_str(), files, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      closeBoth();
      return true;
    }
    const int error = written && closed ? errno : EIO;
    ::unlinkat(info, recordName.c_str(), 0);
    if (error != EEXIST) failure = std::strerror(error);
  }
  closeBoth();
  throw std::runtime_error("cannot move " + folder.Path() + name + " to the trash: " +
                           (failure.empty() ? std::string("no free name") : failure));
}

}  // namespace

// On the home trash's file system the entry moves relative to its held folder. Elsewhere GIO takes
// only a path, and records it for restoring, so the handle cannot be handed over: the checks keep
// the window to GIO's own lookup of the path.
void MoveToTrashAt(const TConfinedFolder& folder, const std::string& name, bool isFolder) {
  const std::string path = folder.Path() + name;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    throw std::runtime_error("cannot move " + path + " to the trash: not an entry of its folder");
  struct stat held {};
  if (::fstatat(folder.Handle(), name.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot move " + path + " to the trash: " + std::strerror(errno));
  if (isFolder != S_ISDIR(held.st_mode))
    throw std::runtime_error("cannot move " + path + " to the trash: it changed while the sync ran");
  TRaceHook::At("trash", folder.Path());
  if (TrashIntoHome(folder, name, held)) return;
  // The path must lead to the very entry held, through the very folder held.
  struct stat named {};
  if (!folder.IsAt(folder.Path()) || ::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino)
    throw std::runtime_error("cannot move " + path + " to the trash: its folder was moved or replaced by a link");
  Trash(path);
}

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
