// Folders on FTP servers. Every call goes over the location's shared connection.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <unordered_set>

#include "engine/ftp/FtpCacheName.h"
#include "engine/ftp/FtpConnection.h"
#include "engine/ftp/FtpPath.h"
#include "engine/location/HashCache.h"
#include "engine/location/LocationAccess.h"
#include "engine/location/LocationBackend.h"
#include "engine/location/LocationHost.h"
#include "platform/FileSystem.h"
#include "util/AtomicFile.h"
#include "util/Format.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

TFtpConnection& Connection(TSyncFolder& folder) {
  TLocationAccess::CreateItems(folder);
  return *folder.FTP;
}

TFtpConnection& Connection(const TSyncFolder& folder) {
  if (!folder.FTP) throw std::runtime_error("The FTP location " + folder.DisplayText() + " has no connection.");
  return *folder.FTP;
}

std::string FailureReason(const std::exception& error) {
  const auto* ftp = dynamic_cast<const TFtpError*>(&error);
  switch (ftp ? ftp->Failure() : TFtpFailure::Unknown) {
    case TFtpFailure::TimedOut: return "Read operation timed out.";
    case TFtpFailure::ConnectionClosed: return "Connection closed gracefully.";
    case TFtpFailure::Unknown: break;
  }
  return "Unknown error occurred.";
}

// Server names may hold control characters; the log shows them harmlessly.
std::string Printable(const std::string& name) {
  std::string result;
  for (char c : name) result += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  return result;
}

std::string CacheFile(const TSyncFolder& folder, const TLocationHost& host, const char* prefix,
                      const std::string& fileName) {
  return host.Settings().LocalCache + "/" + FtpCacheFileName(folder, prefix, fileName);
}

// A cache copy carries the server file's time, so a copy made from it has the source's date.
void StampWithServerTime(TFtpConnection& connection, const std::string& cacheFile, const std::string& path) {
  try {
    const auto time = connection.ModificationTime(path);
    const auto since = time.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<std::time_t>(seconds.count()),
         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())}};
    ::utimensat(AT_FDCWD, cacheFile.c_str(), times, 0);
  } catch (const std::exception&) {
    // The copy keeps the download time, as before.
  }
}

// A server path names a file only together with the server and the account.
std::string CacheKey(const TSyncFolder& folder, const std::string& path) {
  return THashCache::FtpKey(folder.ExtractHost() + ":" + std::to_string(folder.ExtractPort()), folder.ExtractUsername(),
                            path);
}

class TFtpBackend : public TLocationBackend {
public:
  void Prepare(TSyncFolder& folder, TLocationHost& host) const override {
    TFtpConnection& connection = Connection(folder);
    connection.ForgetAll();  // listings never outlive a run
    connection.HashLimit = host.Settings().MaxServerHashSize;
    connection.Client.SetProgressHandler([&host](TFtpClient::TransferEvent event, std::int64_t bytes) {
      TFtpProgress progress = host.FTPProgress();
      switch (event) {
        case TFtpClient::TransferEvent::Begin: progress = {true, 0, bytes}; break;
        case TFtpClient::TransferEvent::Work:
          progress.WorkingFTP = true;
          progress.FTPWork = bytes;
          break;
        case TFtpClient::TransferEvent::End: progress = {}; break;
      }
      host.SetFTPProgress(progress);
    });
    if (connection.Client.Connected()) return;
    host.AddLog("Connecting to FTP Server: " + folder.ExtractHost(), "FTP Server: " + folder.DisplayText(),
                   TLogMode::Information);
    TFtpClient::Settings settings;
    settings.Host = folder.ExtractHost();
    settings.Port = folder.ExtractPort();
    settings.UserName = folder.ExtractUsername();
    settings.Password = folder.ExtractPassword();
    try {
      connection.Client.Connect(settings);
    } catch (const std::exception& error) {
      connection.Client.Disconnect();
      host.AddLog(std::string("Could not connect to FTP Server, Error: ") + error.what(),
                     "FTP Server: " + folder.DisplayText() + "Error: " + FailureReason(error), TLogMode::Error);
    }
  }

  bool Accessible(const TSyncFolder& folder) const override {
    return folder.FTP && folder.FTP->Client.Connected();
  }

  bool Exists(const TSyncFolder& folder) const override {
    return FTPDirectoryExists(Connection(folder), folder.ExtractPath());
  }

  void Create(TSyncFolder& folder) const override { Connection(folder).MakeDirectory(folder.ExtractPath()); }

  void Finalise(TSyncFolder& folder) const override {
    if (folder.FTP && folder.FTP->Client.Connected()) folder.FTP->Client.Disconnect();
  }

  TNameList ListFiles(TSyncFolder& folder, TLocationHost& host, bool& failed) const override {
    host.AddLog("Reading FTP Server Files", "FTP Server: " + folder.GetLocation(), TLogMode::Information);
    const auto items = Listing(folder, host, failed, folder.ExtractPath(), "Error listing files in FTP server. Error message: \"%S\", Location: ");
    TNameList files;
    std::vector<std::string> leftovers;
    std::unordered_set<std::string> seen;
    for (const TFtpItem* item : items) {
      if (item->Type != TFtpItem::Kind::File) continue;
      if (IsTempFileName(item->Name))
        leftovers.push_back(item->Name);
      else if (Usable(folder, host, *item) && seen.insert(item->Name).second)
        files.push_back(folder.GetLocation() + item->Name);
    }
    RemoveLeftovers(folder, leftovers);  // only now: a deletion changes the listing `items` points into
    return files;
  }

  TNameList ListFolders(TSyncFolder& folder, TLocationHost& host, bool& failed) const override {
    host.AddLog("Reading FTP Server Directories", "FTP Server: " + folder.GetLocation(), TLogMode::Information);
    const std::string path = IncludeTrailingSlash(folder.ExtractPath());
    const auto items = Listing(folder, host, failed, path, "Error listing directories in FTP server. Error message: \"%S\", Location: ");
    TNameList folders;
    std::unordered_set<std::string> seen;
    for (const TFtpItem* item : items)
      if (item->Type == TFtpItem::Kind::Directory && !IsTempFileName(item->Name) && Usable(folder, host, *item) &&
          seen.insert(item->Name).second)
        folders.push_back(IncludeTrailingSlash(path + item->Name));
    return folders;
  }

  // The parent's address with the path joined: the text is not taken apart again.
  void SubLocation(const TSyncFolder& folder, TSyncFolder& sub, const std::string& path) const override {
    sub.SetFtpAddress(folder.FtpAddress().WithPath(path));
  }

  void Inspect(const TSyncFolder& folder, TFileResult& result) const override {
    result.CanCompareBy = {TFileCompares::DateModified, TFileCompares::Size};
    TFtpConnection& connection = Connection(folder);
    result.FileDoesExist = FTPFileExists(connection, result.FilePath);
    if (!result.FileDoesExist) return;
    const auto modified = connection.ModificationTime(result.FilePath);
    result.DateModify = FromSystemClock(modified);
    result.ModifiedMs =
        std::chrono::floor<std::chrono::milliseconds>(modified.time_since_epoch()).count();
    result.Size = connection.Client.Size(result.FilePath);
    // A server that cannot set file times keeps the upload time on what we upload. Its dates
    // still decide: without them an edit made on the server could never win.
  }

  bool NameResolves(TSyncFolder& folder, const std::string& fileName) const override {
    try {
      Connection(folder).Client.Size(folder.GetLocation() + fileName);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  std::int64_t HashLimit(const TLocationSettings& settings) const override { return settings.MaxServerHashSize; }

  std::optional<std::string> Hash(TSyncFolder& folder, TLocationHost& host, const TFileResult& file,
                                  bool keepCache) const override {
    const std::string compare = CacheFile(folder, host, "temp_compare_", file.FileName);
    auto logHash = [&] {
      if (host.Settings().LogsHash)
        host.AddLog("File hash calculation",
                    Format("Calculating file hash for file \"%S\" from \"%S\"", {compare, folder.GetLocation()}),
                    TLogMode::Information);
    };
    // Size and server time prove an earlier download still stands for the file; a copy that
    // needs the bytes later downloads them then.
    THashCache* cache = file.ModifiedMs ? host.HashCache() : nullptr;
    const std::string key = cache ? CacheKey(folder, file.FilePath) : std::string();
    const THashFacts facts = THashCache::FtpFacts(file.Size, file.ModifiedMs.value_or(0) * 1'000'000);
    if (cache)
      if (auto known = cache->Find(key, facts)) {
        logHash();
        return known;
      }
    const std::int64_t readAt = THashCache::NowNs();
    if (!Download(folder, host, file.FileName, compare)) return std::nullopt;
    logHash();
    const std::string hash = platform::FileHashMD5(compare);
    if (cache) cache->Store(key, facts, hash, readAt);
    if (keepCache) {
      const std::string cached = CacheFile(folder, host, "temp_", file.FileName);
      fs::rename(compare, cached);
      host.NoteCacheFile(file.FileName, cached);
      StampWithServerTime(Connection(folder), cached, folder.GetLocation() + file.FileName);
      Connection(folder).NoteDownload(cached, folder.GetLocation() + file.FileName);
    } else {
      fs::remove(compare);
    }
    return hash;
  }

  TCopySource Fetch(TSyncFolder& folder, TLocationHost& host, const std::string& fileName,
                    TCopyFlags flags) const override {
    const std::string cached = CacheFile(folder, host, "temp_", fileName);
    const std::string path = folder.GetLocation() + fileName;
    TFtpConnection& connection = Connection(folder);
    // Only a copy this run downloaded: a file of the same name may be left from a killed run or
    // come from another rule's server.
    if (flags.Contains(TCopyFlag::ReuseCache) && connection.HasDownload(cached, path)) return {cached, true};
    if (!Download(folder, host, fileName, cached)) return {};
    host.NoteCacheFile(fileName, cached);
    StampWithServerTime(connection, cached, path);
    connection.NoteDownload(cached, path);
    return {cached, true};
  }

  void Store(TSyncFolder& target, TLocationHost& host, const TCopySource& source,
             const std::string& fileName) const override {
    TFtpConnection& connection = Connection(target);
    const std::string path = target.GetLocation() + fileName;
    // The source's time, read before the bytes: a source saved during the upload stays newer.
    // Read and opened through the source's held folder: no link on its way is followed.
    const platform::FileFacts before = source.Facts();
    const bool dated = before.Exists && !before.IsLink;
    struct stat facts {};
    facts.st_mtim = before.Modified;
    THashCache* cache = host.HashCache();
    const std::optional<THashFacts> sourceBefore = cache ? THashCache::FactsOf(before) : std::nullopt;
    connection.Upload(source.OpenPath(), path);
    // The stamp below may give the new bytes the old file's size and time.
    if (cache) cache->Forget(CacheKey(target, path));
    // The server stamps the upload time, which would make this copy win over the source.
    bool stamped = false;
    if (dated && connection.Client.SupportsSetModificationTime()) {
      try {
        connection.Client.SetModificationTime(
            path, std::chrono::system_clock::time_point(std::chrono::seconds(facts.st_mtim.tv_sec)));
        stamped = true;
      } catch (const std::exception&) {
      }
    }
    if (stamped && cache && sourceBefore)
      RememberUpload(*cache, target, path, source, *sourceBefore, facts.st_mtim.tv_sec);
    if (stamped || connection.TimesWarned) return;
    connection.TimesWarned = true;
    host.AddLog("FTP server keeps upload times",
                Format("The server \"%S\" cannot set the modification time of uploaded files, so they carry the "
                       "time of the upload and can look newer than the copies they came from.",
                       {target.ExtractHost()}),
                TLogMode::Warning);
  }

  // The uploaded file is the source's bytes with the source's size and (stamped) time: when the
  // source's hash is known and the source did not change during the upload, the next run need
  // not download it to compare.
  static void RememberUpload(THashCache& cache, const TSyncFolder& target, const std::string& path,
                             const TCopySource& source, const THashFacts& before, std::int64_t stampedSeconds) {
    const auto after = THashCache::FactsOf(source.Facts());
    if (!after || !(*after == before)) return;
    const auto md5 = cache.Find(THashCache::LocalKey(source.Path), before);
    if (!md5) return;
    cache.Store(CacheKey(target, path), THashCache::FtpFacts(before.Size, stampedSeconds * 1'000'000'000),
                *md5, THashCache::NowNs());
  }

  void RemoveSource(TSyncFolder& folder, TLocationHost& host, const std::string& fileName) const override {
    std::error_code ignored;
    fs::remove(CacheFile(folder, host, "temp_", fileName), ignored);
  }

  TItemResult DeleteFile(TSyncFolder& folder, TLocationHost& host, const std::string& name) const override {
    try {
      Connection(folder).DeleteFile(folder.ExtractPath() + name);
      return TItemResult::Done;
    } catch (const std::exception& error) {
      host.AddLog("FTP File Delete Error",
                     Format("Error deleting file in FTP server. Error message: \"%S\", File Path: \"%S\"",
                            {error.what(), folder.GetLocation() + name}),
                     TLogMode::Error);
      return TItemResult::Failed;
    }
  }

  TItemResult DeleteDirectory(TSyncFolder& folder, TLocationHost& host, const std::string& name) const override {
    try {
      FTPDeleteDirectory(Connection(folder), folder.ExtractPath() + name, true);
      return TItemResult::Done;
    } catch (const std::exception& error) {
      host.AddLog("FTP Folder Delete Error",
                     Format("Error deleting directory in FTP server. Error message: \"%S\", Directory Path: \"%S\"",
                            {error.what(), folder.GetLocation() + name}),
                     TLogMode::Error);
      return TItemResult::Failed;
    }
  }

private:
  // The listing of `path`, or nothing with `failed` set and the error logged.
  std::vector<const TFtpItem*> Listing(TSyncFolder& folder, TLocationHost& host, bool& failed, const std::string& path,
                                       const char* errorText) const {
    std::vector<const TFtpItem*> result;
    // A few files of the index, to check an empty listing against.
    std::vector<std::string> indexed;
    if (folder.LastSyncLoaded)
      for (const std::string& file : folder.LastSyncFiles) {
        if (indexed.size() == 3) break;
        indexed.push_back(ExtractFTPFileName(file));
      }
    try {
      for (const auto& item : Connection(folder).List(path, indexed)) result.push_back(&item);
    } catch (const std::exception& error) {
      failed = true;
      host.AddLog("FTP Error", Format(errorText, {error.what()}) + folder.GetLocation(), TLogMode::Error);
      result.clear();
    }
    return result;
  }

  // A name that is not a single path component would reach outside the location or the cache; one
  // longer than a local file name can be could never be copied here, and would fail the run's
  // look-ups of it.
  bool Usable(const TSyncFolder& folder, TLocationHost& host, const TFtpItem& item) const {
    if (ExceedsLocalNameLimit(item.Name)) {
      host.AddLog("Unsafe name from FTP server",
                  Format("The server listed \"%S…\" (%D bytes) in \"%S\", a name longer than a file name can be "
                         "here (%D bytes); it is skipped.",
                         {Printable(item.Name.substr(0, 64)), static_cast<std::int64_t>(item.Name.size()),
                          folder.GetLocation(), static_cast<std::int64_t>(LocalNameLimit)}),
                  TLogMode::Warning);
      return false;
    }
    if (IsSafeFtpName(item.Name)) return true;
    if (item.Name != "." && item.Name != "..")
      host.AddLog("Unsafe name from FTP server",
                     Format("The server listed \"%S\" in \"%S\", which is not a plain file or folder name; it is "
                            "skipped.",
                            {Printable(item.Name), folder.GetLocation()}),
                     TLogMode::Warning);
    return false;
  }

  // Temporary uploads cut off by a lost connection or a killed run. Best effort: a name that
  // cannot go now is skipped again next run.
  void RemoveLeftovers(TSyncFolder& folder, const std::vector<std::string>& names) const {
    if (folder.LocationMode == TLocationMode::OnlyReadFrom) return;
    for (const auto& name : names) {
      try {
        Connection(folder).DeleteFile(folder.ExtractPath() + name);
      } catch (const std::exception&) {
      }
    }
  }

  bool Download(TSyncFolder& folder, TLocationHost& host, const std::string& fileName,
                const std::string& localFile) const {
    try {
      Connection(folder).Client.Download(folder.GetLocation() + fileName, localFile);
      // The user's file contents: owner-only, like the rest of their private data.
      std::error_code ignored;
      fs::permissions(localFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
      return true;
    } catch (const std::exception&) {
      host.AddLog(Format("Error downloading file \"%S\"", {fileName}),
                     Format("File Path: %S", {folder.GetLocation() + fileName}), TLogMode::Warning);
      return false;
    }
  }
};

}  // namespace

const TLocationBackend& FtpBackend() {
  static const TFtpBackend backend;
  return backend;
}

}  // namespace orvel
