// Local folders and mounted network shares.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "engine/location/HashCache.h"
#include "engine/location/HashingCopy.h"
#include "engine/location/LocalFolders.h"
#include "engine/location/LocationBackend.h"
#include "engine/location/LocationHost.h"
#include "engine/location/PendingCopies.h"
#include "platform/ConfinedFolder.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "util/AtomicFile.h"
#include "util/Format.h"
#include "util/Paths.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// The folder that holds the location's folder: for "/media/usb/photos/" that is "/media/usb".
std::string ParentFolder(const std::string& location) {
  const std::string path = ExcludeTrailingPathDelimiter(location);
  if (path.empty() && !location.empty()) return "/";  // the root is reachable when it exists
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether a folder exists; a positive answer is trusted for a quarter of a second. A run asks
// this for every file of every location, and a drive that goes away is still noticed at once
// after that time.
bool FolderExistsRecently(const std::string& folder) {
  using Clock = std::chrono::steady_clock;
  thread_local std::unordered_map<std::string, Clock::time_point> seen;
  const auto now = Clock::now();
  if (const auto found = seen.find(folder); found != seen.end() && now - found->second < std::chrono::milliseconds(250))
    return true;
  if (seen.size() > 256) seen.clear();
  if (!platform::FolderExists(folder)) {
    seen.erase(folder);
    return false;
  }
  seen[folder] = now;
  return true;
}

std::int64_t EpochMilliseconds(const std::timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

std::int64_t Nanoseconds(const std::timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The facts of an open file, as THashCache::LocalFacts gives them for a path.
std::optional<THashFacts> OpenFileFacts(int fd) { return THashCache::FactsOf(platform::GetOpenFileFacts(fd)); }

// The part of a file's path below `folder`: its FileName, else its path without the folder's.
std::string NameIn(const TSyncFolder& folder, const TFileResult& file) {
  if (!file.FileName.empty()) return file.FileName;
  const std::string location = folder.GetLocation();
  if (file.FilePath.starts_with(location)) return file.FilePath.substr(location.size());
  throw std::system_error(EINVAL, std::generic_category(), "Not in its location: " + file.FilePath);
}

// Errors that say a file is not there to be seen: it, or a folder on its way, is missing, is no
// folder, has become a link, or has a name no file here can have.
bool MeansMissing(const std::system_error& error) {
  const int code = error.code().value();
  return code == ENOENT || code == ENOTDIR || code == ELOOP || code == ENAMETOOLONG;
}

class TLocalBackend : public TLocationBackend {
public:
  explicit TLocalBackend(bool network) : network_(network) {}

  void Prepare(TSyncFolder&, TLocationHost&) const override {}

  // Whether the location's drive or share is there; a sub-folder's own existence is Exists' to say
  // (its path may be longer than the system looks up at once).
  bool Accessible(const TSyncFolder& folder) const override {
    const std::string parent = ParentFolder(TLocalFolders::RootOf(folder));
    return !parent.empty() && FolderExistsRecently(parent);
  }

  // A sub-folder that has become a link "exists": its listing then fails with a warning, and the
  // run holds back what an empty folder would let happen.
  bool Exists(const TSyncFolder& folder) const override {
    if (IsLocationItself(folder)) return platform::FolderExists(folder.Location);
    try {
      TLocalFolders::Open(folder);
      return true;
    } catch (const std::system_error& error) {
      return error.code().value() == ELOOP || !MeansMissing(error);
    }
  }

  // A file where the folder should be, or no right to create it: the location stays missing and
  // the caller's existence check takes it from there.
  void Create(TSyncFolder& folder) const override {
    if (IsLocationItself(folder)) {
      std::error_code ignored;
      fs::create_directories(folder.Location, ignored);
      return;
    }
    // Below the location's folder, one folder at a time, never through a link.
    const std::string& root = TLocalFolders::RootOf(folder);
    try {
      TLocalFolders::TFolder at = platform::TConfinedFolder::Open(root, {});
      std::string_view rest = std::string_view(folder.Location).substr(root.size());
      while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty()) continue;
        at->MakeFolder(name);
        at = at->OpenBelow(name);
      }
    } catch (const std::system_error&) {
    }
  }

  // The run is done with the location: its folders are let go of, so its drive can be unmounted.
  void Finalise(TSyncFolder& folder) const override { TLocalFolders::Forget(TLocalFolders::RootOf(folder)); }

  TNameList ListFiles(TSyncFolder& folder, TLocationHost& host, bool& failed) const override {
    TNameList files, folders;
    List(folder, &host, files, folders, failed);
    return files;
  }

  TNameList ListFolders(TSyncFolder& folder, TLocationHost&, bool& failed) const override {
    TNameList files, folders;
    List(folder, nullptr, files, folders, failed);  // a failed listing is reported once, by ListFiles
    return folders;
  }

  void ListBoth(TSyncFolder& folder, TLocationHost& host, TNameList& files, TNameList& folders,
                bool& failed) const override {
    List(folder, &host, files, folders, failed);
  }

  bool ListWithFacts(TSyncFolder& folder, TLocationHost& host, TNameList& files, TNameList& folders,
                     TListedFacts& facts, bool& failed) const override {
    List(folder, &host, files, folders, failed, &facts);
    return true;
  }

private:
  static bool IsLocationItself(const TSyncFolder& folder) {
    return &TLocalFolders::RootOf(folder) == &folder.Location;
  }

  void List(const TSyncFolder& folder, TLocationHost* report, TNameList& files, TNameList& folders, bool& failed,
            TListedFacts* facts = nullptr) const {
    // Before the listing: the hash cache counts a file as settled only when it is older than this.
    const std::int64_t readAt = THashCache::NowNs();
    // Each entry is taken in as it is read, so a folder of many files is not held twice. What
    // is read goes to the caller only when the whole folder was: a listing cut short lists nothing.
    TNameList readFiles, readFolders, leftovers;
    TListedFacts readFacts;
    const auto take = [&](platform::FolderEntry& entry) {
      if (IsTempFileName(entry.Name)) {
        leftovers.push_back(std::move(entry.Name));
        return;
      }
      switch (entry.Kind) {
        case platform::EntryKind::Folder:
          // The trash that deleting in Recycle mode creates at the top of a drive is not content;
          // a folder of that name further down is the user's own.
          if (folder.TopLocation.empty() && platform::IsTrashFolderName(entry.Name)) break;
          readFolders.push_back(folder.Location + entry.Name + "/"); break;
        case platform::EntryKind::File:
        case platform::EntryKind::Link:
          readFiles.push_back(folder.Location + entry.Name);
          if (facts) readFacts.Add(std::move(entry.Name), entry.HasFacts ? &entry.Facts : nullptr, readAt);
          break;
        case platform::EntryKind::Other: break;  // sockets, pipes, devices: nothing to copy
      }
    };
    TLocalFolders::TFolder held;
    try {
      held = TLocalFolders::Open(folder);
      held->Visit(facts != nullptr, take);
    } catch (const std::system_error& error) {
      // An unreadable folder (lost+found on a drive, no access rights), or one that became a link,
      // fails this folder only.
      failed = true;
      if (report) report->AddLog("Cannot list folder", error.what(), TLogMode::Warning);
      return;
    }
    // Left behind by a run that was killed mid-copy; never content, so they go, except from a
    // location this program must not write to. Not while the folder is being read: on some
    // network file systems removing an entry then makes the listing skip another.
    if (folder.LocationMode != TLocationMode::OnlyReadFrom)
      for (const std::string& name : leftovers) {
        try {
          held->RemoveFile(name);
        } catch (const std::system_error&) {
        }
      }
    files = std::move(readFiles);
    folders = std::move(readFolders);
    if (facts) *facts = std::move(readFacts);
  }

  // The folder of `name` below `folder`, or nothing with a warning that says why it cannot be reached.
  static std::optional<std::pair<TLocalFolders::TFolder, std::string>> Reach(const TSyncFolder& folder,
                                                                              TLocationHost& host,
                                                                              const std::string& name) {
    try {
      return TLocalFolders::Parent(folder, name);
    } catch (const std::system_error& error) {
      if (error.code().value() != ENOENT)
        host.AddLog("Folder not reachable",
                    Format("\"%S\" cannot be reached inside its location (%S); it is left as it is.",
                           {folder.Location + name, error.what()}),
                    TLogMode::Warning);
      return std::nullopt;
    }
  }

public:
  void SubLocation(const TSyncFolder&, TSyncFolder& sub, const std::string& path) const override {
    sub.Location = path;
  }

  void Inspect(const TSyncFolder& folder, TFileResult& result) const override {
    const std::int64_t readAt = THashCache::NowNs();
    platform::FileFacts facts;
    try {
      const auto [held, name] = TLocalFolders::Parent(folder, NameIn(folder, result));
      facts = held->Facts(name);
    } catch (const std::system_error& error) {
      if (!MeansMissing(error)) throw;
    }
    FillLocalFacts(result, facts, readAt);
  }

  bool NameResolves(TSyncFolder& folder, const std::string& fileName) const override {
    try {
      const auto [held, name] = TLocalFolders::Parent(folder, fileName);
      return held->Facts(name).Exists;
    } catch (const std::system_error&) {
      return false;
    }
  }

  std::int64_t HashLimit(const TLocationSettings& settings) const override {
    return network_ ? settings.MaxServerHashSize : settings.MaxHashSize;
  }

  std::optional<std::string> Hash(TSyncFolder& folder, TLocationHost& host, const TFileResult& file,
                                  bool) const override {
    if (host.Settings().LogsHash)
      host.AddLog("File hash calculation",
                     Format("Calculating file hash for file \"%S\" from \"%S\"", {file.FilePath, folder.GetLocation()}),
                     TLogMode::Information);
    const std::string relative = NameIn(folder, file);
    // The folder is opened only when the bytes must be read: a remembered hash needs no lookup.
    const auto hash = [&folder, &relative](const std::string&) {
      const auto parent = TLocalFolders::Parent(folder, relative);
      return parent.first->HashMD5(parent.second);
    };
    THashCache* cache = host.HashCache();
    if (!cache) return hash(file.FilePath);
    if (file.FactsReadAtNs != 0) {
      const THashFacts facts{file.Device, file.Inode, file.Size, file.ModifiedNs, file.ChangedNs};
      return cache->HashLocal(file.FilePath, facts, file.FactsReadAtNs, hash);
    }
    const auto [held, name] = TLocalFolders::Parent(folder, relative);
    const std::int64_t readAt = THashCache::NowNs();
    const std::optional<THashFacts> facts = THashCache::FactsOf(held->Facts(name));
    if (!facts) return held->HashMD5(name);  // gone: says so with the system's reason
    return cache->HashLocal(file.FilePath, *facts, readAt, [&held, &name](const std::string&) {
      return held->HashMD5(name);
    });
  }

  // The file's folder is held from here until the copy is done: its path is not looked up again.
  TCopySource Fetch(TSyncFolder& folder, TLocationHost&, const std::string& fileName, TCopyFlags) const override {
    auto [held, name] = TLocalFolders::Parent(folder, fileName);
    return {folder.GetLocation() + fileName, false, std::move(held), std::move(name)};
  }

  void Store(TSyncFolder& target, TLocationHost& host, const TCopySource& source,
             const std::string& fileName) const override {
    const std::string path = target.GetLocation() + fileName;
    const auto [held, name] = TLocalFolders::Parent(target, fileName);
    std::int64_t copied = 0;
    const auto progress = [&](std::int64_t bytes) {
      copied = bytes;
      host.ReportCopyProgress(bytes);
    };
    const auto copyToTemp = [&](const std::function<void(int, int)>& copyBytes) {
      return source.Folder ? held->CopyToTemp(*source.Folder, source.Name, name, progress, copyBytes)
                           : held->CopyToTemp(source.Path, name, progress, copyBytes);
    };
    THashCache* cache = host.HashCache();
    if (cache) cache->Forget(THashCache::LocalKey(path));
    TPendingCopies* pending = host.PendingCopies();
    if (!pending) {
      const std::string temp = copyToTemp({});
      try {
        held->Rename(temp, name);
      } catch (...) {
        ::unlinkat(held->Handle(), temp.c_str(), 0);
        throw;
      }
      return;
    }
    // Renamed into place by the run once its data is on disk.
    TPendingCopy copy;
    copy.Target = path;
    copy.Folder = held;
    copy.TargetName = name;
    copy.RememberHash = !network_;
    // Hashed from the bytes being copied, so the next run reads neither file. The source's hash is
    // remembered as a read of it would be: with its facts from before the copy, when they did not
    // change while it was read.
    const auto hashingCopy = [&](int sourceFd, int targetFd) {
      const std::int64_t readAt = THashCache::NowNs();
      const std::optional<THashFacts> before = OpenFileFacts(sourceFd);
      const std::optional<std::string> md5 = THashingCopy::Copy(
          sourceFd, targetFd,
          [&](std::int64_t bytes) {
            progress(bytes);
            return true;
          },
          path);
      copy.MD5 = md5.value_or(std::string());
      if (before && md5 && OpenFileFacts(sourceFd) == before)
        cache->Store(THashCache::LocalKey(source.Path), *before, *md5, readAt);
    };
    const bool hashing = cache && source.Facts().Size <= HashLimit(host.Settings());
    copy.TempName = copyToTemp(hashing ? std::function<void(int, int)>(hashingCopy) : nullptr);
    copy.Temp = held->Path() + copy.TempName;
    copy.Bytes = copied;
    pending->Add(std::move(copy));
  }

  void RemoveSource(TSyncFolder& folder, TLocationHost&, const std::string& fileName) const override {
    const auto [held, name] = TLocalFolders::Parent(folder, fileName);
    held->RemoveFile(name);
  }

  TItemResult DeleteFile(TSyncFolder& folder, TLocationHost& host, const std::string& name) const override {
    const auto reached = Reach(folder, host, name);
    if (!reached) return TItemResult::Failed;
    const auto& [held, entry] = *reached;
    // Already gone (the same folder named twice in a rule, or removed meanwhile): nothing to do.
    if (!held->Facts(entry).Exists) return TItemResult::Skipped;
    if (host.Settings().DeleteMode == TDeleteMode::Recycle)
      host.RunRecycle([&] { platform::MoveToTrashAt(*held, entry, false); });
    else
      held->RemoveFile(entry);
    return TItemResult::Done;
  }

  TItemResult DeleteDirectory(TSyncFolder& folder, TLocationHost& host, const std::string& name) const override {
    const auto reached = Reach(folder, host, name);
    if (!reached) return TItemResult::Failed;
    const auto& [held, entry] = *reached;
    if (!held->HoldsFolder(entry)) return TItemResult::Skipped;
    TLocalFolders::Forget(held->Path() + entry);
    if (host.Settings().DeleteMode == TDeleteMode::Recycle)
      platform::MoveToTrashAt(*held, entry, true);
    else
      held->RemoveTree(entry);
    return TItemResult::Done;
  }

private:
  bool network_;
};

}  // namespace

void FillLocalFacts(TFileResult& result, const platform::FileFacts& facts, std::int64_t readAt) {
  result.FileDoesExist = facts.Exists;
  if (!facts.Exists) return;
  result.Device = facts.Device;
  result.Inode = facts.Inode;
  result.ModifiedNs = Nanoseconds(facts.Modified);
  result.ChangedNs = Nanoseconds(facts.Changed);
  result.FactsReadAtNs = readAt;
  result.DateModify = FromTimespec(facts.Modified);
  result.ModifiedMs = EpochMilliseconds(facts.Modified);
  if (facts.Created.tv_sec != 0 || facts.Created.tv_nsec != 0) {
    result.DateCreate = FromTimespec(facts.Created);
    result.CreatedMs = EpochMilliseconds(facts.Created);
  }
  result.Size = facts.Size;
}

void InspectLocalFile(TFileResult& result) {
  const std::int64_t readAt = THashCache::NowNs();
  FillLocalFacts(result, platform::GetFileFacts(result.FilePath), readAt);
}

const TLocationBackend& LocalBackend() {
  static const TLocalBackend backend(false);
  return backend;
}

const TLocationBackend& NetworkBackend() {
  static const TLocalBackend backend(true);
  return backend;
}

}  // namespace orvel
