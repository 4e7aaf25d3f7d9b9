/*
 * Keeps, for one FTP connection and the current run, cached folder listings, modification times
 * and the identities of downloaded cache files, so repeated existence tests and time queries reach
 * the server once. Every change to the server goes through Apply: on success Note patches the
 * cached listing of the parent folder, and on failure that listing is forgotten before the error
 * propagates. Existence tests list the parent folder and look for the last path part, and
 * recursive removal walks a copied listing depth first before removing the folder itself.
 */
#include "engine/ftp/FtpConnection.h"

#include <sys/stat.h>

#include "engine/ftp/FtpPath.h"
#include "util/Paths.h"

namespace orvel {
namespace {

// "/data/" and "/data" name the same folder; "/" and "" (the login folder) stay apart.
std::string Key(const std::string& folder) { return folder.size() > 1 ? ExcludeTrailingPathDelimiter(folder) : folder; }

// The path is split into parent folder and last name; without MLSD the listing carries no
// trustworthy types, so a name match of either kind counts.
bool Exists(TFtpConnection& connection, const std::string& path, TFtpItem::Kind kind) {
  const std::string p = ExcludeTrailingPathDelimiter(path);
  const std::string name = ExtractFTPFileName(p);
  if (kind == TFtpItem::Kind::Directory && name.empty()) return true;  // the root
  const bool typed = connection.Client.SupportsMachineListing();
  for (const auto& item : connection.List(ExtractFTPFilePath(p)))
    if (ExtractFTPFileName(item.Name) == name && (!typed || item.Type == kind)) return true;
  return false;
}

}  // namespace

// Cached by Key, so "/data/" and "/data" share one listing; a listing that throws is never stored,
// and the next call asks the server again.
const std::vector<TFtpItem>& TFtpConnection::List(const std::string& folder, const std::vector<std::string>& indexed) {
  const std::string key = Key(folder);
  auto found = listings_.find(key);
  if (found != listings_.end()) return found->second;
  std::vector<TFtpItem> items = Client.List(folder);
  // An empty listing is checked against the indexed names: the first that FileExists still finds
  // fails the listing instead of caching an unreadable folder as empty.
  if (items.empty()) {
    for (const std::string& name : indexed)
      if (Client.FileExists(folder.empty() ? name : IncludeTrailingSlash(folder) + name))
        throw TFtpError("Cannot list " + Quoted(folder) + ": the server listed it as empty, but " + Quoted(name) +
                            " is still there",
                        TFtpFailure::Unknown);
  }
  return listings_.emplace(key, std::move(items)).first->second;
}

void TFtpConnection::Forget(const std::string& folder) {
  listings_.erase(Key(folder));
  // All cached times are dropped, not only those under this folder.
  times_.clear();
}

void TFtpConnection::ForgetAll() {
  listings_.clear();
  downloads_.clear();
  times_.clear();
  // Resetting the flag lets the next run report again that the server cannot set file times.
  TimesWarned = false;
}

// Keyed by the exact path string; Note removes a path's entry whenever that path changes.
std::chrono::system_clock::time_point TFtpConnection::ModificationTime(const std::string& path) {
  const auto found = times_.find(path);
  if (found != times_.end()) return found->second;
  const auto time = Client.ModificationTime(path);
  times_.emplace(path, time);
  return time;
}

// The file's identity as well as its name: another run or rule may have replaced the file since.
std::optional<TFtpConnection::TDownload> TFtpConnection::Identify(const std::string& localFile,
                                                                  const std::string& path) {
  struct stat facts {};
  // lstat does not follow links, so a symlink in the cache never counts as a download.
  if (::lstat(localFile.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  return TDownload{path,
                   static_cast<std::uint64_t>(facts.st_dev),
                   static_cast<std::uint64_t>(facts.st_ino),
                   static_cast<std::int64_t>(facts.st_size),
                   static_cast<std::int64_t>(facts.st_mtim.tv_sec),
                   static_cast<std::int64_t>(facts.st_mtim.tv_nsec)};
}

void TFtpConnection::NoteDownload(const std::string& localFile, const std::string& path) {
  if (auto download = Identify(localFile, path))
    downloads_[localFile] = std::move(*download);
  else
    downloads_.erase(localFile);
}

bool TFtpConnection::HasDownload(const std::string& localFile, const std::string& path) const {
  const auto found = downloads_.find(localFile);
  // True only when the recorded server path matches and device, inode, size and nanosecond mtime
  // are unchanged since NoteDownload.
  return found != downloads_.end() && Identify(localFile, path) == found->second;
}

// A change made through this connection is written into the listing it held, so copying N files
// into a folder does not list it N times. A failed change forgets the listing: the server's state
// is then unknown.
void TFtpConnection::Note(const std::string& path, std::optional<TFtpItem::Kind> kind) {
  // An absent kind removes the name; otherwise it replaces any entry of that name, e.g. uploading
  // "/data/a.txt" into a cached "/data" leaves exactly one "a.txt" of kind File.
  times_.erase(path);
  const auto found = listings_.find(Key(ExtractFTPFilePath(path)));
  if (found == listings_.end()) return;
  auto& items = found->second;
  const std::string name = ExtractFTPFileName(path);
  std::erase_if(items, [&](const TFtpItem& item) { return item.Name == name; });
  if (kind) items.push_back({name, *kind});
}

// Note runs only after the change succeeds; any exception first forgets the parent listing, then
// is rethrown unchanged.
template <typename Change> void TFtpConnection::Apply(const std::string& path, Change change,
                                                      std::optional<TFtpItem::Kind> kind) {
  try {
    change();
  } catch (...) {
    Forget(ExtractFTPFilePath(path));
    throw;
  }
  Note(path, kind);
}

void TFtpConnection::Upload(const std::string& localFile, const std::string& path) {
  Apply(path, [&] { Client.Upload(localFile, path); }, TFtpItem::Kind::File);
}

void TFtpConnection::DeleteFile(const std::string& path) {
  Apply(path, [&] { Client.DeleteFile(path); }, std::nullopt);
}

void TFtpConnection::Rename(const std::string& from, const std::string& to) {
  Apply(to, [&] { Client.Rename(from, to); }, TFtpItem::Kind::File);
  // The source folder's listing is dropped whole, so the old name does not linger; when both names
  // share a folder, the entry Note just added goes with it.
  Forget(ExtractFTPFilePath(from));
}

void TFtpConnection::MakeDirectory(const std::string& path) {
  const std::string p = ExcludeTrailingPathDelimiter(path);
  Apply(p, [&] { Client.MakeDirectory(p); }, TFtpItem::Kind::Directory);
  // The new folder's own listing is stored empty, so listing it next costs no command.
  listings_[Key(p)] = {};  // a new folder is empty
}

void TFtpConnection::RemoveDirectory(const std::string& path) {
  const std::string p = ExcludeTrailingPathDelimiter(path);
  // Forgotten before the attempt, so the removed folder's listing is not kept whichever way
  // RemoveDirectory ends.
  Forget(p);
  Apply(p, [&] { Client.RemoveDirectory(p); }, std::nullopt);
}

bool FTPFileExists(TFtpConnection& connection, const std::string& path) {
  return Exists(connection, path, TFtpItem::Kind::File);
}

bool FTPDirectoryExists(TFtpConnection& connection, const std::string& path) {
  return Exists(connection, path, TFtpItem::Kind::Directory);
}

void FTPDeleteDirectory(TFtpConnection& connection, const std::string& path, bool recursive) {
  const std::string p = IncludeTrailingSlash(path);
  if (recursive) {
    const std::vector<TFtpItem> items = connection.List(p);  // a copy: deleting changes the listing
    for (const auto& item : items) {
      const std::string full = p + item.Name;
      const std::string last = ExcludeTrailingPathDelimiter(ExtractFTPFileName(full));
      // Skips "." and ".." and names IsSafeFtpName rejects; entries that are neither file nor
      // folder are left in place.
      if (last == "." || last == ".." || !IsSafeFtpName(item.Name)) continue;
      if (item.Type == TFtpItem::Kind::Directory)
        FTPDeleteDirectory(connection, full, true);
      else if (item.Type == TFtpItem::Kind::File)
        connection.DeleteFile(full);
    }
  }
  connection.RemoveDirectory(p);
}

}  // namespace orvel
