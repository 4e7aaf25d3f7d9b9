// One run of a rule over one folder level, then its sub-folders, then (at the top) the index.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "engine/service/SyncService.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "util/AtomicFile.h"
#include "util/Format.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

struct TLevelLists {
  TNameList files;
  TNameList folders;
  bool exists = false;
};

// The index entries below one sub-folder of a location, gathered in one pass over the
// location's tree arrays instead of one pass per sub-folder.
struct TSubIndex {
  std::vector<const std::string*> folders;
  std::vector<const std::string*> files;
};
using TSubIndexMap = std::unordered_map<std::string, TSubIndex>;

TSubIndexMap GroupBySubFolder(const TSyncFolder& location) {
  TSubIndexMap groups;
  const std::string prefix = IncludeTrailingPathDelimiter(location.GetLocation());
  auto add = [&](const std::string& entry, bool isFolder) {
    if (!entry.starts_with(prefix)) return;
    const auto slash = entry.find('/', prefix.size());
    if (slash == std::string::npos || slash == prefix.size()) return;
    if (isFolder && slash + 1 == entry.size()) return;  // the sub-folder itself
    auto& group = groups[entry.substr(prefix.size(), slash - prefix.size())];
    (isFolder ? group.folders : group.files).push_back(&entry);
  };
  for (const auto& entry : location.LastSyncSubDirectory) add(entry, true);
  for (const auto& entry : location.LastSyncSubFile) add(entry, false);
  return groups;
}

class TRuleRun {
public:
  TRuleRun(TSyncItem& rule, TSyncService& service)
      : rule_(rule), service_(service), top_(!rule.IsRecursed), lists_(rule.Locations.size()),
        hasFtp_(std::any_of(rule.Locations.begin(), rule.Locations.end(),
                            [](const TSyncFolder& l) { return l.FolderType == TFolderType::FTP; })) {}

  void Run() {
    if (top_) Log("Began syncronisation for \"" + rule_.Name + "\"", "The syncronisation has begun", TLogMode::Information);
    readable_ = rule_.GetReadLocations();
    writeable_ = rule_.GetWriteLocations();
    Status([](TCurrentStatus& s) { s.StatusName = "Preparing locations"; });
    if (top_ && HasNestedLocations()) return Fail();
    if (!PrepareLocations()) return Fail();
    if (accessible_ < 2) {
      Log("Sincronisation was a failure",
          Format("Only %D out of %D locations are accesibile. The minimum of required locations is 2!",
                 {accessible_, rule_.LocationCount()}),
          TLogMode::Error);
      if (top_) Fail();
      return;
    }
    if (readable_ == 0 || writeable_ == 0) {
      Log("Sincronisation was a failure due to locations",
          Format("We cannot sync this rule due to limited location types. Readable-Locations: %D, Writeable-Locations: %D",
                 {readable_, writeable_}),
          TLogMode::Error);
      return Fail();
    }
    const Outcome listed = ListLocations();
    if (listed == Outcome::Stopped) return Stop();
    if (listed == Outcome::Failed) return Fail();
    ApplyExclusions();
    if (DeleteFiles() == Outcome::Stopped) return Stop();
    if (CopyFiles() == Outcome::Stopped) return Stop();
    if (DeleteFolders() == Outcome::Stopped) return Stop();
    if (SyncSubFolders() == Outcome::Stopped) return Stop();
    // A stop seen only inside the last sub-folder must not rebuild the index: the deletions not
    // carried over yet would be forgotten and the files copied back next time.
    if (top_ && StopRequested()) return Stop();
    if (top_) Complete();
    // A sub-folder that could not be synced leaves the rule incomplete, although the rest went on.
    result_ = subFailed_ ? TRunResult::Failed : TRunResult::Completed;
  }

  // How the run ended; NotRun for a sub-folder that was skipped (too few of its locations exist).
  TRunResult Result() const { return result_; }

private:
  enum class Outcome { Done, Stopped, Failed };

  void Stop() { result_ = TRunResult::Stopped; }

  void Log(const std::string& title, const std::string& text, TLogMode mode) { service_.AddLog(title, text, mode); }

  void Count(TItemResult result, void (TSyncService::*done)()) {
    if (result == TItemResult::Done) (service_.*done)();
    if (result == TItemResult::Failed) service_.CountFailed();
  }
  void Status(const std::function<void(TCurrentStatus&)>& change) { service_.UpdateCurrentStatus(change); }

  bool StopRequested() {
    if (!service_.SyncStopRequested()) return false;
    Log("Sync was stopped", "The sync was successfully stopped.", TLogMode::Information);
    return true;
  }

  TSyncFolder& Location(std::size_t i) { return rule_.Locations[i]; }

  // Two local locations of which one lies inside the other would copy each into the other,
  // one level deeper on every run.
  bool HasNestedLocations() {
    std::vector<std::pair<std::string, std::size_t>> paths;
    for (std::size_t i = 0; i < rule_.Locations.size(); ++i) {
      if (Location(i).FolderType == TFolderType::FTP || Location(i).Location.empty()) continue;
      std::error_code error;
      const fs::path real = fs::weakly_canonical(Location(i).Location, error);
      if (!error) paths.emplace_back(IncludeTrailingPathDelimiter(real.string()), i);
    }
    for (const auto& [outer, i] : paths)
      for (const auto& [inner, j] : paths) {
        if (outer == inner || !inner.starts_with(outer)) continue;
        Log("Sincronisation was a failure due to nested locations",
            Format("The location \"%S\" lies inside the location \"%S\". A rule cannot sync a folder with a folder "
                   "inside it; nothing was changed.",
                   {Location(j).Location, Location(i).Location}),
            TLogMode::Error);
        return true;
      }
    return false;
  }

  // A removable drive or share is mounted on a folder whose parent always exists. Unplugged, its
  // folder is missing or empty; syncing it would read every indexed file as deleted and delete
  // them everywhere else. Such a location counts as not connected for this run.
  void HoldOfflineIfVanished(TSyncFolder& location) {
    location.HeldOffline = false;
    if (!location.LastSyncLoaded || (location.LastSyncSubFile.empty() && location.LastSyncSubDirectory.empty()))
      return;
    if (!location.Accessibile()) return;
    bool vanished = !location.LocationExists();
    if (!vanished && location.FolderType == TFolderType::FTP) {
      vanished = location.GetFiles(service_, {}).empty() && location.GetDirectories(service_, {}).empty() &&
                 !location.ListingError;
    } else if (!vanished) {
      const auto entries = platform::ListFolder(location.Location);
      // A replaced or reformatted drive is not empty: it holds lost+found and the like.
      vanished = std::all_of(entries.begin(), entries.end(), [](const platform::FolderEntry& entry) {
        return IsTempFileName(entry.Name) || platform::IsDriveHousekeepingName(entry.Name);
      });
    }
    if (!vanished) return;
    location.HeldOffline = true;
    Log("Location is missing or empty",
        Format("The location \"%S\" is missing or empty although its file map lists %D files and folders. It is "
               "treated as not connected, so nothing is deleted because of it. If you emptied it on purpose, clear the "
               "rule's file map to let it sync.",
               {location.DisplayText(),
                static_cast<std::int64_t>(location.LastSyncSubFile.size() + location.LastSyncSubDirectory.size())}),
        TLogMode::Warning);
  }

  // Returns false when a top-level run must take the failure path.
  bool PrepareLocations() {
    bool firstMissing = true;
    for (std::size_t i = 0; i < rule_.Locations.size(); ++i) {
      TSyncFolder& location = Location(i);
      if (top_) {
        location.PrepareLocation(service_);
        HoldOfflineIfVanished(location);
      }
      if (location.Accessibile()) {
        ++accessible_;
        lists_[i].exists = location.LocationExists();
        if (!lists_[i].exists && location.LocationMode != TLocationMode::OnlyReadFrom) {
          location.CreateLocation();
          lists_[i].exists = location.LocationExists();
        }
        continue;
      }
      if (location.LocationMode != TLocationMode::OnlyWriteTo) --readable_;
      if (location.LocationMode != TLocationMode::OnlyReadFrom) --writeable_;
      if (!firstMissing) continue;
      if (rule_.SyncOnDeviceDisconnect) {
        Log("Device location is not connected. Continuing anyways....", "Device Path: " + location.DisplayText(),
            TLogMode::Warning);
        firstMissing = false;
      } else {
        Log("Device location is not connected. Sync aborted.", "Device Path: " + location.DisplayText(),
            TLogMode::Warning);
        if (top_) return false;
      }
    }
    return true;
  }

  Outcome ListLocations() {
    for (std::size_t i = 0; i < rule_.Locations.size(); ++i) {
      TSyncFolder& location = Location(i);
      if (!location.Accessibile()) continue;
      if (StopRequested()) return Outcome::Stopped;
      if (!lists_[i].exists) continue;
      // One listing per folder gives both lists.
      location.GetContent(service_, {}, {}, lists_[i].files, lists_[i].folders);
      if (!location.ListingError) continue;
      if (top_)
        Log("Sync stopped",
            "To protect your files, the sync was stopped due to a directory listing error. No changes were made.",
            TLogMode::Error);
      else
        Log("Listing error",
            Format("To protect your files, the sync was stopped for this folder due to a directory listing error. No "
                   "changes were made. Location: \"%S\"",
                   {location.GetLocation()}),
            TLogMode::Error);
      return Outcome::Failed;
    }
    return Outcome::Done;
  }

  void ApplyExclusions() {
    const auto& names = rule_.ExeptFileNames;
    const bool allFiles = std::find(names.begin(), names.end(), "*") != names.end() ||
                          std::find(names.begin(), names.end(), "*.*") != names.end();
    const bool allFolders =
        std::find(rule_.ExeptFolderNames.begin(), rule_.ExeptFolderNames.end(), "*") != rule_.ExeptFolderNames.end();
    const std::unordered_set<std::string> fileNames(names.begin(), names.end());
    const std::unordered_set<std::string> extensions(rule_.ExeptFileExt.begin(), rule_.ExeptFileExt.end());
    const std::unordered_set<std::string> folderNames(rule_.ExeptFolderNames.begin(), rule_.ExeptFolderNames.end());
    for (auto& lists : lists_) {
      if (allFiles)
        lists.files.clear();
      else
        std::erase_if(lists.files, [&](const std::string& path) {
          return fileNames.contains(ExtFileName(path)) || extensions.contains(ExtFileExtension(path));
        });
      if (allFolders)
        lists.folders.clear();
      else
        std::erase_if(lists.folders, [&](const std::string& path) { return folderNames.contains(ExtDirName(path)); });
    }
  }

  // The union of the names at all locations, minus those deleted somewhere since the last sync.
  template <typename NameOf, typename Deleted>
  TNameList SurvivingNames(TNameList TLevelLists::*list, NameOf nameOf, Deleted deleted) {
    TNameList names;
    std::unordered_set<std::string> seen;
    for (const auto& lists : lists_)
      for (const auto& entry : lists.*list) {
        std::string name = nameOf(entry);
        if (seen.insert(name).second) names.push_back(std::move(name));
      }
    std::unordered_set<std::string> gone;
    for (std::size_t i = 0; i < lists_.size(); ++i)
      if (lists_[i].exists)
        for (const auto& entry : deleted(Location(i), lists_[i].*list)) gone.insert(nameOf(entry));
    if (!gone.empty()) std::erase_if(names, [&](const std::string& name) { return gone.contains(name); });
    return names;
  }

  bool DeletionDisabled() const { return service_.DisableDeletion() || rule_.DeletionDisabled; }

  Outcome DeleteFiles() {
    Status([](TCurrentStatus& s) { s.StatusName = "Copying files"; });
    fileNames_ = SurvivingNames(&TLevelLists::files, ExtFileName,
                                [](TSyncFolder& l, const TNameList& current) { return l.GetDeletedFiles(current); });
    const std::unordered_set<std::string> keep(fileNames_.begin(), fileNames_.end());
    for (std::size_t i = 0; i < lists_.size(); ++i)
      for (const auto& entry : lists_[i].files) {
        if (StopRequested()) return Outcome::Stopped;
        const std::string name = ExtFileName(entry);
        if (keep.contains(name)) continue;
        TSyncFolder& location = Location(i);
        if (DeletionDisabled()) {
          Log(Format("Failed to Delete File \"%S\"", {name}),
              Format("Item deletion is disabled %S. Global: %S. Local: %S",
                     {location.GetLocation() + name, BoolToText(service_.DisableDeletion()),
                      BoolToText(rule_.DeletionDisabled)}),
              TLogMode::Warning);
        } else {
          Count(location.DeleteFile(service_, name), &TSyncService::CountDeleted);
          Log("Deleted File", "File was deleted: " + location.GetLocation() + name, TLogMode::Information);
        }
      }
    if (top_) Status([&](TCurrentStatus& s) { s.TotalFiles = static_cast<std::int32_t>(fileNames_.size()); });
    return Outcome::Done;
  }

  Outcome CopyFiles() {
    const std::size_t count = rule_.Locations.size();
    for (std::size_t position = 0; position < fileNames_.size(); ++position) {
      const std::string& name = fileNames_[position];
      if (StopRequested()) return Outcome::Stopped;
      Status([&](TCurrentStatus& s) {
        if (top_) {
          s.CurrentFile = static_cast<std::int32_t>(position + 1);
          s.FileName = name;
        }
        s.WorkFileName = name;
      });
      std::size_t source = 0;
      for (std::size_t i = 0; i < count; ++i)
        if (Location(i).LocationMode != TLocationMode::OnlyWriteTo) {
          source = i;
          break;
        }
      const std::size_t first = source;
      // The facts read while choosing the source serve the copy step too: nothing changes them
      // in between, and reading them again would cost a call per file and location.
      std::vector<std::optional<TFileResult>> facts(count);
      facts[first] = Location(source).GetFileInformation(name);
      TFileResult best = *facts[first];
      for (std::size_t i = 0; i < count; ++i) {
        if (i == first || Location(i).LocationMode == TLocationMode::OnlyWriteTo) continue;
        facts[i] = Location(i).GetFileInformation(name);
        if (facts[i]->IsNewerThan(best)) {
          best = *facts[i];
          source = i;
        }
      }
      if (best.FileDoesExist) {
        try {
          Location(source).LoadFileHash(service_, best, true);
        } catch (const std::exception&) {
          service_.CountFailed();
          Log("File hash calculation failed!",
              Format("Failed to calculate file hash for \"%S\". You may not have the required permissions",
                     {best.FileName}),
              TLogMode::Warning);
          break;
        }
        CopyToOthers(source, best, name, facts);
      }
      if (hasFtp_) service_.ClearFromCache(name);  // only FTP files pass through the cache
    }
    Status([](TCurrentStatus& s) { s.WorkFileName = "None"; });
    return Outcome::Done;
  }

  void CopyToOthers(std::size_t source, const TFileResult& best, const std::string& name,
                    std::vector<std::optional<TFileResult>>& facts) {
    const std::int64_t maxHashSize = service_.MaxHashSize();
    for (std::size_t i = 0; i < rule_.Locations.size(); ++i) {
      if (i == source) continue;
      TSyncFolder& target = Location(i);
      TFileResult info = facts[i] ? std::move(*facts[i]) : target.GetFileInformation(name);
      if (SameFile(target, info, Location(source), best)) continue;  // the same file reached twice
      if (info.FileDoesExist) target.LoadFileHash(service_, info, false);
      if (best.IsEqualTo(info, maxHashSize)) continue;
      if (!target.Accessibile()) continue;
      try {
        Count(Location(source).CopyFileTo(service_, name, target, {TCopyFlag::ReuseCache}), &TSyncService::CountCopied);
      } catch (const std::exception&) {
        service_.CountFailed();
        Log("File Copy Failed!",
            Format("Failed file copy from \"%S\", to \"%S\".", {best.FilePath, target.GetLocation() + name}),
            TLogMode::Warning);
      }
    }
  }

  Outcome DeleteFolders() {
    Status([](TCurrentStatus& s) { s.StatusName = "Copying directories"; });
    folderNames_ = SurvivingNames(&TLevelLists::folders, ExtDirName, [](TSyncFolder& l, const TNameList& current) {
      return l.GetDeletedDirectories(current);
    });
    const std::unordered_set<std::string> keep(folderNames_.begin(), folderNames_.end());
    for (std::size_t i = 0; i < lists_.size(); ++i)
      for (const auto& entry : lists_[i].folders) {
        if (StopRequested()) return Outcome::Stopped;
        const std::string name = ExtDirName(entry);
        if (keep.contains(name)) continue;
        TSyncFolder& location = Location(i);
        if (DeletionDisabled()) {
          Log(Format("Failed to Delete Folder \"%S\"", {name}),
              Format("Item deletion is disabled %S", {location.GetLocation() + name}), TLogMode::Warning);
        } else {
          Count(location.DeleteDirectory(service_, name), &TSyncService::CountDeleted);
          Log("Deleted Directory", "Directory was deleted: " + location.GetLocation() + name, TLogMode::Information);
        }
      }
    if (top_) Status([&](TCurrentStatus& s) { s.TotalFolders = static_cast<std::int32_t>(folderNames_.size()); });
    return Outcome::Done;
  }

  TSyncFolder SubLocation(const TSyncFolder& parent, const std::string& name, const TSubIndexMap& groups) {
    TSyncItem holder;
    if (parent.FolderType == TFolderType::FTP) {
      holder.AddLocation(parent.ExtractUsername(), parent.ExtractPassword(), parent.ExtractHost(),
                         IncludeTrailingPathDelimiter(parent.ExtractPath() + name), parent.ExtractPort(), {});
    } else {
      holder.AddLocation(IncludeTrailingPathDelimiter(parent.Location + name), parent.FolderType, {});
    }
    TSyncFolder sub = std::move(holder.Locations.front());
    sub.FTP = parent.FTP;
    sub.LocationMode = parent.LocationMode;
    sub.HeldOffline = parent.HeldOffline;
    // An index that was not loaded (left stale while the location was away) must not turn into a
    // list of deletions one level down.
    sub.LastSyncLoaded = parent.LastSyncLoaded;
    const auto group = groups.find(name);
    if (group == groups.end()) return sub;
    const int depth = sub.GetDepth(sub.GetLocation());
    std::unordered_set<std::string_view> seen;
    for (const std::string* entry : group->second.folders)
      if (seen.insert(*entry).second)
        (sub.GetDepth(*entry) == depth + 1 ? sub.LastSyncDirectories : sub.LastSyncSubDirectory).push_back(*entry);
    seen.clear();
    for (const std::string* entry : group->second.files)
      if (seen.insert(*entry).second)
        (sub.GetDepth(*entry) == depth ? sub.LastSyncFiles : sub.LastSyncSubFile).push_back(*entry);
    return sub;
  }

  // FTP paths name a file only together with their server and account: "/www/x" on two servers,
  // or for two accounts with folders of their own on one server, is two files, and "/www/x" on a
  // server is not the local "/www/x".
  static bool SameFile(const TSyncFolder& a, const TFileResult& fileA, const TSyncFolder& b,
                       const TFileResult& fileB) {
    if (fileA.FilePath != fileB.FilePath) return false;
    const bool ftpA = a.FolderType == TFolderType::FTP, ftpB = b.FolderType == TFolderType::FTP;
    if (ftpA != ftpB) return false;
    return !ftpA || (a.ExtractHost() == b.ExtractHost() && a.ExtractPort() == b.ExtractPort() &&
                     a.ExtractUsername() == b.ExtractUsername());
  }

  // A link is copied as a link; a folder run through it would reach outside the location.
  bool IsLinkSomewhere(const std::string& name) {
    for (std::size_t i = 0; i < rule_.Locations.size(); ++i) {
      const TSyncFolder& location = Location(i);
      if (location.FolderType == TFolderType::FTP) continue;
      try {
        if (platform::GetFileFacts(location.Location + name).IsLink) return true;
      } catch (const std::system_error&) {
        // Unreadable here: the folder's own run reports it.
      }
    }
    return false;
  }

  Outcome SyncSubFolders() {
    std::vector<TSubIndexMap> groups;
    groups.reserve(rule_.Locations.size());
    for (const auto& location : rule_.Locations) groups.push_back(GroupBySubFolder(location));
    for (std::size_t position = 0; position < folderNames_.size(); ++position) {
      const std::string& name = folderNames_[position];
      if (StopRequested()) return Outcome::Stopped;
      if (name.empty()) break;
      if (top_)
        Status([&](TCurrentStatus& s) {
          s.CurrentFolder = static_cast<std::int32_t>(position + 1);
          s.FolderName = name;
        });
      if (IsLinkSomewhere(name)) {
        Log("Skipped folder",
            Format("\"%S\" is a symbolic link at one location and a folder at another. It is not synchronised, so "
                   "nothing is written or deleted through the link.",
                   {name}),
            TLogMode::Warning);
        continue;
      }
      TSyncItem sub;
      for (std::size_t i = 0; i < rule_.Locations.size(); ++i)
        sub.Locations.push_back(SubLocation(Location(i), name, groups[i]));
      sub.DeletionDisabled = rule_.DeletionDisabled;
      sub.SyncOnDeviceDisconnect = rule_.SyncOnDeviceDisconnect;
      sub.ExeptFileNames = rule_.ExeptFileNames;
      sub.ExeptFolderNames = rule_.ExeptFolderNames;
      sub.ExeptFileExt = rule_.ExeptFileExt;
      sub.IsRecursed = true;
      if (sub.Syncronise(service_) == TRunResult::Failed) subFailed_ = true;
    }
    return Outcome::Done;
  }

  void Complete() {
    Status([](TCurrentStatus& s) { s.StatusName = "Updating File Map"; });
    for (auto& location : rule_.Locations) {
      if (location.Accessibile())
        location.InitiateSync(service_, rule_.ExeptFileNames, rule_.ExeptFolderNames);
      else if (rule_.ClearIndexOnDisconnect)
        location.ClearLocationCache();
      if (location.ListingError)
        Log("Listing error in file map",
            "While syncing the file map, a directory listing error occured. It is reccomended to clear the file map "
            "from the sync rule to prevent data loss.",
            TLogMode::Error);
      location.FinaliseUpdate();
    }
    rule_.UpdateLastDate(service_.GetTime());
    Status([](TCurrentStatus& s) { s.StatusName = "Writing sync date to disk"; });
    rule_.SaveLastSync(service_);
    Status([](TCurrentStatus& s) { s.StatusName = "Writing File Map to disk"; });
    rule_.SaveLocations(service_);
    Log("Sync Success!",
        Format("We successfully synced \"%S\", with a total of %D locations.", {rule_.Name, rule_.LocationCount()}),
        TLogMode::Success);
  }

  void Fail() {
    result_ = TRunResult::Failed;
    service_.AddFailedItem();
    ++rule_.AttemptsRan;
    if (rule_.AttemptsRan >= rule_.MaxRetries) rule_.UpdateLastDate(service_.GetTime());
    if (rule_.AttemptsRan == 0)
      Log(Format("Could not sync \"%S\"", {rule_.Name}), "No retries left. Marking as complete", TLogMode::Error);
    else
      Log(Format("Could not sync \"%S\"", {rule_.Name}),
          Format("This rule could not have been synced. Attempt: %D/%D.", {rule_.AttemptsRan, rule_.MaxRetries}),
          TLogMode::Error);
  }

  TSyncItem& rule_;
  TSyncService& service_;
  const bool top_;
  std::vector<TLevelLists> lists_;
  int accessible_ = 0;
  int readable_ = 0;
  int writeable_ = 0;
  TNameList fileNames_;
  TNameList folderNames_;
  const bool hasFtp_;
  TRunResult result_ = TRunResult::NotRun;
  bool subFailed_ = false;
};

// At the end of a top-level run, however it ends: copies are not flushed one by one (that would
// cost minutes on big trees), so each written file system is flushed once here; and the
// "held offline" marks of this run are dropped.
class TRunEnd {
public:
  TRunEnd(TSyncItem& rule, bool topLevel) : rule_(rule), topLevel_(topLevel) {}
  ~TRunEnd() {
    if (!topLevel_) return;
    for (auto& location : rule_.Locations) {
      if (location.FolderType != TFolderType::FTP && location.LocationMode != TLocationMode::OnlyReadFrom &&
          !location.HeldOffline && !location.Location.empty())
        platform::FlushFileSystem(location.Location);
      location.HeldOffline = false;
    }
  }

private:
  TSyncItem& rule_;
  const bool topLevel_;
};

}  // namespace

TRunResult TSyncItem::Syncronise(TSyncService& service) {
  TRunEnd end(*this, !IsRecursed);
  TRuleRun run(*this, service);
  run.Run();
  return run.Result();
}

}  // namespace orvel
