// One run of a rule over one folder level, then its sub-folders, then (at the top) the index.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <string_view>
#include <unordered_set>

#include "engine/run/RuleRun.h"

#include "engine/ftp/FtpConnection.h"
#include "engine/location/HashCache.h"
#include "engine/location/LocationAccess.h"
#include "engine/location/LocationBackend.h"
#include "engine/location/PendingCopies.h"
#include "engine/run/LevelPlan.h"
#include "engine/run/LevelScan.h"
#include "engine/run/RunHooks.h"
#include "engine/run/RunHost.h"
#include "engine/run/ScanPool.h"
#include "engine/store/RuleStore.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "util/AtomicFile.h"
#include "util/Format.h"
#include "util/Paths.h"
#include "util/Strings.h"
#include "util/Text.h"
#include "util/TextHash.h"

namespace orvel {

TRunHooks& RunHooks() {
  static TRunHooks hooks;
  return hooks;
}

namespace {

namespace fs = std::filesystem;

void CallHook(const std::function<void(const std::string&)>& hook, const std::string& path) {
  if (hook) hook(path);
}

// Now, in the terms of file modification times. A file written before this moment never carries
// a later time; one written within a clock tick after it can carry an earlier one (coarse file
// stamps), a window far shorter than any edit made while a run lists.
std::int64_t FileClockMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Did the file change since `seen` was read? Size and modification time; for local and network
// files also the change time and inode, which move when a save restores the old date or an
// editor replaces the file by another of the same size.
bool FactsDiffer(const TFileResult& seen, const TFileResult& now) {
  if (seen.FileDoesExist != now.FileDoesExist) return true;
  if (!seen.FileDoesExist) return false;
  if (seen.Size != now.Size) return true;
  if (seen.Inode != 0 && now.Inode != 0 && (seen.Inode != now.Inode || seen.Device != now.Device)) return true;
  if (seen.ChangedNs != 0 && now.ChangedNs != 0 && seen.ChangedNs != now.ChangedNs) return true;
  if (seen.ModifiedMs && now.ModifiedMs) return *seen.ModifiedMs != *now.ModifiedMs;
  return seen.DateModify != now.DateModify;
}

// An action a run applied, kept so the index can follow it however the run ends.
struct TApplied {
  enum class Kind { Copied, DeletedFile, DeletedFolder };
  Kind What;
  std::size_t Location;  // the same position in a sub-folder's rule as in the top rule
  std::string Path;      // GetLocation() of the level + name
};
// Filled by every level of the top-level run on this thread.
thread_local std::vector<TApplied>* appliedActions = nullptr;
// The threads that scan the locations of every level of the top-level run on this thread.
thread_local TScanPool* scanPool = nullptr;
// In a preview, the locations at which the level above only planned its folder: there the
// sub-folder is missing as well, and is planned too rather than read as not connected.
thread_local const std::vector<bool>* plannedAbove = nullptr;
// The locations whose listing of the level above showed the folder a level's run is about.
thread_local const std::vector<bool>* listedAbove = nullptr;

// Whether a completed run may keep the index it loaded instead of walking every tree again:
// only when it changed nothing and every folder it met, at every location, held exactly what
// the index lists there. The folders that did, by location, to be matched against the index.
struct TIndexCheck {
  bool stale = false;
  std::vector<std::unordered_set<std::string>> verified;
};
thread_local TIndexCheck* indexCheck = nullptr;

// What one top-level run saw of each copy and what it wrote, for the locations' facts records.
// A path whose copies the run left different (a copy that failed, was skipped or held back) is
// unsettled: no location keeps a record of it, so every copy of it counts as changed next time
// and none can silently replace another.
struct TRecordBuilder {
  std::vector<std::string> roots;                // each location's folder, ending with "/"
  std::vector<TFactsRecord::TEntries> seen;      // copies as the run compared them
  std::vector<TFactsRecord::TEntries> written;   // copies the run made, as they landed
  std::unordered_set<std::uint64_t> unsettled;

  std::string_view Relative(std::size_t location, std::string_view path) const {
    const std::string& root = roots[location];
    return path.starts_with(root) ? path.substr(root.size()) : std::string_view();
  }
  void Seen(std::size_t location, const TFileResult& file) {
    if (location < seen.size() && file.FileDoesExist)
      seen[location].emplace_back(TFactsRecord::Key(Relative(location, file.FilePath)), TRecordedFacts::Of(file));
  }
  void Written(std::size_t location, const TFileResult& file) {
    if (location < written.size() && file.FileDoesExist)
      written[location].emplace_back(TFactsRecord::Key(Relative(location, file.FilePath)), TRecordedFacts::Of(file));
  }
  void Unsettle(std::size_t location, std::string_view path) {
    if (location < roots.size()) unsettled.insert(TFactsRecord::Key(Relative(location, path)));
  }
  // The record of location `i` after the run: what it had, what the run saw (a completed run
  // only: it compared every name) and what it wrote, less what it left unsettled and, with
  // `indexed` (sorted keys), less what the index no longer lists. What the run gathered for the
  // location is given back.
  std::shared_ptr<const TFactsRecord> RecordFor(std::size_t i, const TFactsRecord* old, bool completed,
                                                const std::vector<std::uint64_t>* indexed = nullptr) {
    TFactsRecord::TEntries entries;
    const std::size_t size = (old ? old->Entries().size() : 0) + (completed ? seen[i].size() : 0) + written[i].size();
    entries.reserve(size);
    if (old) entries = old->Entries();
    if (completed) entries.insert(entries.end(), seen[i].begin(), seen[i].end());
    entries.insert(entries.end(), written[i].begin(), written[i].end());
    seen[i] = TFactsRecord::TEntries();
    written[i] = TFactsRecord::TEntries();
    std::erase_if(entries, [&](const auto& entry) {
      return unsettled.contains(entry.first) ||
             (indexed && !std::binary_search(indexed->begin(), indexed->end(), entry.first));
    });
    return std::make_shared<const TFactsRecord>(std::move(entries));
  }
};
thread_local TRecordBuilder* recordBuilder = nullptr;

// Items of the top-level run on this thread that failed, and whether a level held the rule for
// too many deletions (the whole run then stops where it stands).
struct TRunTally {
  std::int64_t failed = 0;
  bool held = false;
  // Deletions carried out so far, and the files each location's index lists, by location.
  std::vector<std::int64_t> deleted;
  std::vector<std::int64_t> indexed;
  TSyncItem* rule = nullptr;
  bool deletionsAllowed = false;  // the user confirmed this run's deletions
  // Each local location's folder as the run found it (device, inode), and the ones whose folder
  // vanished or was replaced since: those are not used for the rest of the run.
  std::vector<std::optional<std::pair<std::uint64_t, std::uint64_t>>> roots;
  std::vector<bool> offline;
  std::unordered_set<std::string> unkeptNames;  // reported once per run
};
thread_local TRunTally* runTally = nullptr;

void Record(TApplied::Kind what, std::size_t location, std::string path) {
  if (appliedActions) appliedActions->push_back({what, location, std::move(path)});
  if (indexCheck) indexCheck->stale = true;
}

bool SameEntries(const TNameList& listed, const TNameList& indexed) {
  if (listed.size() != indexed.size()) return false;
  const std::unordered_set<std::string_view> index(indexed.begin(), indexed.end());
  if (index.size() != indexed.size()) return false;
  return std::all_of(listed.begin(), listed.end(), [&](const std::string& entry) { return index.contains(entry); });
}

void LogChangedDuringRun(TRunHost& service, const std::string& path) {
  service.CountFailed();
  service.AddLog("File changed during the sync",
                 Format("\"%S\" changed after it was compared, so it was left as it is. The next sync decides again.",
                        {path}),
                 TLogMode::Warning);
}

// Remembers the hash of the bytes written for the copy just renamed over `copy.Target`, so the
// next run does not read it back. The cache trusts a hash only when the file's last change lies
// in an earlier second than the moment its facts were read; a rename stamps the change time with
// the present, so a hash read back now would not be trusted before the run after next. Here the
// bytes are known without reading them: until the rename the file was reachable only under its
// temporary name, so at the rename it held exactly what was written. A write after the rename
// sets the modification time to the present, but the copy carries the source's time, from an
// earlier second than the rename: when the facts read now still show the written file (inode,
// size) with that time, nothing has written to it since the rename. From here on every write
// moves its modification or change time, so the facts read now may vouch for the hash as if they
// had been read in the second after that change. Left open: a program that writes within the
// same clock tick as the rename and also puts back the old modification time to the nanosecond.
void RememberCopyHash(THashCache& cache, const TPendingCopy& copy, const platform::FileFacts& written,
                      std::int64_t renamedAtNs) {
  const std::optional<THashFacts> then = THashCache::FactsOf(written);
  if (!then || written.IsLink) return;
  const std::optional<THashFacts> now = THashCache::FactsOf(TPendingCopies::TargetFacts(copy));
  if (!now || now->Device != then->Device || now->Inode != then->Inode || now->Size != then->Size ||
      now->ModifiedNs != then->ModifiedNs || THashCache::Second(now->ModifiedNs) >= THashCache::Second(renamedAtNs))
    return;
  cache.Store(THashCache::LocalKey(copy.Target), *now, copy.MD5,
              (THashCache::Second(now->ChangedNs) + 1) * 1'000'000'000);
}

// Makes the waiting copies visible. Their data reaches the disk first (one flush per file
// system), and only then is each renamed over its target: a power cut leaves a target old or
// new, never an empty file under its real name. A target that changed since it was compared
// keeps the change and the copy is dropped. Whatever happens, no temporary file stays behind.
void ApplyPendingCopies(TRunHost& service) {
  TPendingCopies* pending = service.PendingCopies();
  if (!pending || pending->Empty()) return;
  std::vector<TPendingCopy> copies = pending->Take();
  std::size_t next = 0;
  struct TCleanUp {
    std::vector<TPendingCopy>& copies;
    std::size_t& next;
    ~TCleanUp() {
      for (; next < copies.size(); ++next) TPendingCopies::RemoveTemp(copies[next]);
    }
  } cleanUp{copies, next};
  std::unordered_set<std::uint64_t> flushed;
  std::vector<platform::FileFacts> written(copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    try {
      written[i] = TPendingCopies::WrittenFacts(copies[i]);
      if (written[i].Exists && flushed.insert(written[i].Device).second) TPendingCopies::Flush(copies[i]);
    } catch (const std::system_error&) {
      // Gone or unreadable: its rename below fails and says so.
    }
  }
  THashCache* cache = service.HashCache();
  for (; next < copies.size(); ++next) {
    const TPendingCopy& copy = copies[next];
    CallHook(RunHooks().BeforeRename, copy.Target);
    const TFileResult now = TPendingCopies::InspectTarget(copy);
    if (copy.Expected && FactsDiffer(*copy.Expected, now)) {
      TPendingCopies::RemoveTemp(copy);
      if (recordBuilder) recordBuilder->Unsettle(copy.Location, copy.Target);
      // Already the source's copy (the same folder reached twice in the rule): nothing to do.
      if (!(now.FileDoesExist && now.Size == copy.SourceSize && now.ModifiedMs &&
            now.ModifiedMs == copy.SourceModifiedMs))
        LogChangedDuringRun(service, copy.Target);
      continue;
    }
    if (copy.TrashTargetFirst && now.FileDoesExist) {
      const std::string both =
          Format("\"%S\" and \"%S\" were both changed since the last sync. ", {copy.Source, copy.Target});
      try {
        service.RunRecycle([&] { TPendingCopies::MoveTargetToTrash(copy); });
      } catch (const std::exception& error) {
        TPendingCopies::RemoveTemp(copy);
        if (recordBuilder) recordBuilder->Unsettle(copy.Location, copy.Target);
        service.CountFailed();
        service.AddLog("Both copies changed",
                       both + Format("\"%S\" could not be moved to the trash (%S), so it was not replaced.",
                                     {copy.Target, error.what()}),
                       TLogMode::Warning);
        continue;
      }
      service.AddLog("Both copies changed",
                     both + Format("The newer one replaces \"%S\", which was moved to the trash.", {copy.Target}),
                     TLogMode::Warning);
    }
    const std::int64_t renamedAt = THashCache::NowNs();
    try {
      TPendingCopies::RenameIntoPlace(copy);
    } catch (const std::system_error&) {
      TPendingCopies::RemoveTemp(copy);
      if (recordBuilder) recordBuilder->Unsettle(copy.Location, copy.Target);
      service.CountFailed();
      service.AddLog("File Copy Failed!",
                     Format("Failed file copy from \"%S\", to \"%S\".", {copy.Source, copy.Target}),
                     TLogMode::Warning);
      continue;
    }
    Record(TApplied::Kind::Copied, copy.Location, copy.Target);
    if (recordBuilder) {
      // The rename stamped a new change time: the facts the next run will meet are read now.
      recordBuilder->Written(copy.Location, TPendingCopies::InspectTarget(copy));
    }
    service.CountCopied();
    if (cache && copy.RememberHash && !copy.MD5.empty()) RememberCopyHash(*cache, copy, written[next], renamedAt);
  }
}

// Brings the rule's index up to what a run that ended early did: a copied file joins its
// target's index, a deleted name leaves every index. Then writes the index files.
void FollowAppliedActions(TSyncItem& rule, const std::vector<TApplied>& applied, TRunHost& service,
                          const std::vector<bool>* only = nullptr) {
  const std::size_t count = rule.Locations.size();
  // The copies that landed are as their sources were; nothing else the run saw is vouched for.
  if (recordBuilder && !only)
    for (std::size_t j = 0; j < count; ++j)
      if (const TFactsRecord* old = rule.Locations[j].LastSyncRecord.get())
        rule.Locations[j].LastSyncRecord = recordBuilder->RecordFor(j, old, false);
  if (applied.empty()) {
    if (recordBuilder && !only) TRuleStore(service).SaveLocations(rule);
    return;
  }
  std::vector<std::string> roots;
  for (const auto& location : rule.Locations) roots.push_back(IncludeTrailingPathDelimiter(location.GetLocation()));
  std::vector<std::unordered_set<std::string>> goneFiles(count), goneFolders(count);
  std::vector<std::vector<std::string>> added(count);
  for (const TApplied& action : applied) {
    if (action.Location >= count || !action.Path.starts_with(roots[action.Location])) continue;
    const std::string relative = action.Path.substr(roots[action.Location].size());
    if (action.What == TApplied::Kind::Copied) {
      // A server may keep a file under another name than the one asked for ("notes " as
      // "notes_"): its index takes only what a listing of it showed.
      if (rule.Locations[action.Location].FolderType != TFolderType::FTP) added[action.Location].push_back(relative);
      continue;
    }
    for (std::size_t j = 0; j < count; ++j)
      (action.What == TApplied::Kind::DeletedFile ? goneFiles : goneFolders)[j].insert(roots[j] + relative);
  }
  for (std::size_t j = 0; j < count; ++j) {
    if (only && (j >= only->size() || !(*only)[j])) continue;
    TSyncFolder& location = rule.Locations[j];
    auto underGoneFolder = [&](const std::string& entry) {
      for (auto slash = entry.find('/', roots[j].size()); slash != std::string::npos;
           slash = entry.find('/', slash + 1))
        if (goneFolders[j].contains(entry.substr(0, slash))) return true;
      return goneFolders[j].contains(entry);
    };
    std::erase_if(location.LastSyncSubFile,
                  [&](const std::string& entry) { return goneFiles[j].contains(entry) || underGoneFolder(entry); });
    std::erase_if(location.LastSyncSubDirectory, [&](const std::string& entry) {
      return underGoneFolder(entry.ends_with('/') ? entry.substr(0, entry.size() - 1) : entry);
    });
    std::unordered_set<std::string> files(location.LastSyncSubFile.begin(), location.LastSyncSubFile.end());
    std::unordered_set<std::string> folders(location.LastSyncSubDirectory.begin(), location.LastSyncSubDirectory.end());
    for (const auto& relative : added[j]) {
      for (auto slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
        if (std::string folder = roots[j] + relative.substr(0, slash + 1); folders.insert(folder).second)
          location.LastSyncSubDirectory.push_back(folder);
      if (std::string file = roots[j] + relative; files.insert(file).second) location.LastSyncSubFile.push_back(file);
    }
    location.LastSyncFiles.clear();
    location.LastSyncDirectories.clear();
    location.LoadItemsFromTree();
  }
  if (!only) TRuleStore(service).SaveLocations(rule);
}

// The service as one top-level run sees it: every call goes through, except that the location
// settings are the ones taken when the run began.
class TSteadyHost : public TRunHost {
public:
  explicit TSteadyHost(TRunHost& host) : host_(host), settings_(host.Settings()) {}

  const TLocationSettings& Settings() const override { return settings_; }

  void AddLog(const std::string& title, const std::string& text, TLogMode mode) override {
    host_.AddLog(title, text, mode);
  }
  void RunRecycle(const std::function<void()>& work) override { host_.RunRecycle(work); }
  void ReportCopyProgress(std::int64_t bytes) override { host_.ReportCopyProgress(bytes); }
  void ClearFromCache(const std::string& fileName) override { host_.ClearFromCache(fileName); }
  void NoteCacheFile(const std::string& fileName, const std::string& cacheFile) override {
    host_.NoteCacheFile(fileName, cacheFile);
  }
  TFtpProgress FTPProgress() const override { return host_.FTPProgress(); }
  void SetFTPProgress(const TFtpProgress& progress) override { host_.SetFTPProgress(progress); }
  THashCache* HashCache() override { return host_.HashCache(); }
  TPendingCopies* PendingCopies() override { return host_.PendingCopies(); }

  std::string GetRulesFolder() const override { return host_.GetRulesFolder(); }
  int FindRuleIndex(const std::string& identifier) const override { return host_.FindRuleIndex(identifier); }
  platform::TSecretStore& Secrets() override { return host_.Secrets(); }
  bool RewriteOnLoad() const override { return host_.RewriteOnLoad(); }

  bool DryRun() const override { return host_.DryRun(); }
  bool DisableDeletion() const override { return host_.DisableDeletion(); }
  int MassDeleteShare() const override { return host_.MassDeleteShare(); }
  bool AllowMassDelete() const override { return host_.AllowMassDelete(); }
  TDateTime GetTime() const override { return host_.GetTime(); }
  bool SyncStopRequested() const override { return host_.SyncStopRequested(); }
  TConfirmType WaitForConfirmation() override { return host_.WaitForConfirmation(); }
  void CountCopied() override { host_.CountCopied(); }
  void CountDeleted() override { host_.CountDeleted(); }
  void CountFailed() override {
    if (runTally) ++runTally->failed;
    host_.CountFailed();
  }
  void AddFailedItem() override { host_.AddFailedItem(); }
  void UpdateCurrentStatus(const std::function<void(TCurrentStatus&)>& change) override {
    host_.UpdateCurrentStatus(change);
  }
  std::string HashCacheFolder() const override { return host_.HashCacheFolder(); }
  std::string HashCacheFile(const TSyncItem& rule) const override { return host_.HashCacheFile(rule); }
  void SetHashCache(THashCache* cache) override { host_.SetHashCache(cache); }
  void SetPendingCopies(TPendingCopies* copies) override { host_.SetPendingCopies(copies); }

private:
  TRunHost& host_;
  const TLocationSettings settings_;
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

class TLevelRun {
public:
  TLevelRun(TSyncItem& rule, TRunHost& service)
      : rule_(rule), service_(service), top_(!rule.IsRecursed), lists_(rule.Locations.size()),
        hasFtp_(std::any_of(rule.Locations.begin(), rule.Locations.end(),
                            [](const TSyncFolder& l) { return l.FolderType == TFolderType::FTP; })) {}

  void Run() {
    if (top_) scanStartMs_ = FileClockMs();
    if (top_ && runTally) runTally->deletionsAllowed = massDeletionAllowed_;
    if (!top_ && runTally && runTally->held) return Held();
    CheckRoots();
    // A confirmation of held deletions covers this run only, however it ends.
    if (top_ && !dryRun_) rule_.MassDeletionAllowed = false;
    if (top_) Log("Began syncronisation for \"" + rule_.Name + "\"", "The syncronisation has begun", TLogMode::Information);
    readable_ = rule_.GetReadLocations();
    writeable_ = rule_.GetWriteLocations();
    Status([](TCurrentStatus& s) { s.StatusName = "Preparing locations"; });
    if (top_ && HasNestedLocations()) return Fail();
    if (!PrepareLocations()) return Fail();
    if (top_) NoteRoots();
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
    // The deletion count reads this level's listing before the exclusions are taken out of it.
    if (top_) {
      const bool held = !massDeletionAllowed_ && MassDeletionAhead();
      if (dryRun_) {
        if (held) {
          Plan("Would hold deletions", "Nothing would be deleted or copied until the deletions are confirmed.");
          result_ = TRunResult::Completed;
          return;
        }
      } else {
        rule_.MassDeletionHeld = held;
        if (held) return Fail();
        rule_.MassDeletionCount = 0;
        rule_.MassDeletionLocation.clear();
      }
    }
    ApplyExclusions();
    CheckAgainstIndex();
    FindFileFolderClashes();
    // Every deletion of the level is planned, and counted against the guard, before any is made.
    Status([](TCurrentStatus& s) { s.StatusName = "Copying files"; });
    TDeletionPlan filePlan = PlanFileDeletions();
    TDeletionPlan folderPlan = PlanFolderDeletions();
    if (TooManyDeletions(filePlan, folderPlan)) {
      if (dryRun_) {
        Plan("Would hold deletions", "Nothing more would be deleted or copied until the deletions are confirmed.");
        result_ = TRunResult::Completed;
        return;
      }
      return Held();
    }
    if (DeleteFiles(filePlan) == Outcome::Stopped) return Stop();
    FindCaseVariants();
    if (CopyFiles() == Outcome::Stopped) return Stop();
    ReleaseFileLists();
    if (DeleteFolders(folderPlan) == Outcome::Stopped) return Stop();
    const Outcome subFolders = SyncSubFolders();
    if (subFolders == Outcome::Stopped) return Stop();
    if (subFolders == Outcome::Failed) return Held();  // a level below held the rule
    // A stop seen only inside the last sub-folder must not rebuild the index: the deletions not
    // carried over yet would be forgotten and the files copied back next time.
    if (top_ && StopRequested()) return Stop();
    if (top_) {
      ApplyPendingCopies(service_);  // the index is read from the disk
      Complete();
    }
    // A sub-folder that could not be synced leaves the rule incomplete, although the rest went on.
    result_ = subFailed_ ? TRunResult::Failed : TRunResult::Completed;
  }

  // Whether the run rebuilt and wrote the index itself.
  bool IndexWritten() const { return indexWritten_; }

  // How the run ended; NotRun for a sub-folder that was skipped (too few of its locations exist).
  TRunResult Result() const { return result_; }

private:
  enum class Outcome { Done, Stopped, Failed };

  void Stop() { result_ = TRunResult::Stopped; }
  // Too many deletions: the rule waits for the user; the top level ends the run as failed.
  void Held() {
    if (top_) return Fail();
    result_ = TRunResult::Failed;
  }

  bool PendingBatchFull() {
    const TPendingCopies* pending = service_.PendingCopies();
    return pending && pending->Full();
  }

  void Plan(const std::string& title, const std::string& text) { Log(title, text, TLogMode::Information); }

  void Log(const std::string& title, const std::string& text, TLogMode mode) { service_.AddLog(title, text, mode); }

  void Count(TItemResult result, void (TRunHost::*done)()) {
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
  void HoldOfflineIfVanished(std::size_t i) {
    TSyncFolder& location = Location(i);
    location.HeldOffline = false;
    if (!location.LastSyncLoaded || (location.LastSyncSubFile.empty() && location.LastSyncSubDirectory.empty()))
      return;
    if (!TLocationAccess::Accessibile(location)) return;
    bool vanished = !TLocationAccess::LocationExists(location);
    if (!vanished && location.FolderType == TFolderType::FTP) {
      bool failed = false;
      vanished = TLocationAccess::GetFiles(location, service_, {}, &failed).empty() &&
                 TLocationAccess::GetDirectories(location, service_, {}, &failed).empty() && !failed;
      if (failed) listingFailed_[i] = true;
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

  // The record keys of the files the location's index lists, sorted.
  static std::vector<std::uint64_t> IndexedKeys(const TSyncFolder& location) {
    const std::string prefix = IncludeTrailingPathDelimiter(location.GetLocation());
    std::vector<std::uint64_t> keys;
    keys.reserve(location.LastSyncSubFile.size());
    for (const auto& entry : location.LastSyncSubFile)
      if (entry.starts_with(prefix)) keys.push_back(TFactsRecord::Key(std::string_view(entry).substr(prefix.size())));
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // The identity (device, inode) of a local location's own folder; nothing when it is not there.
  static std::optional<std::pair<std::uint64_t, std::uint64_t>> RootIdentity(const TSyncFolder& location) {
    const std::string& root = location.TopLocation.empty() ? location.Location : location.TopLocation;
    struct stat info {};
    if (root.empty() || ::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>(info.st_dev, info.st_ino);
  }

  // A drive unplugged or a share unmounted while the run goes on leaves the bare mount point (or
  // nothing) where the location's folder was. Checked before each level and each batch of
  // deletions: such a location is held offline for the rest of the run, so nothing there is read
  // as deleted and nothing is created on the mount point.
  void CheckRoots() {
    if (!runTally || runTally->roots.size() != rule_.Locations.size()) return;
    for (std::size_t i = 0; i < rule_.Locations.size(); ++i) {
      TSyncFolder& location = Location(i);
      if (runTally->offline[i]) {
        location.HeldOffline = true;
        continue;
      }
      if (!runTally->roots[i] || location.HeldOffline || location.Unreachable) continue;
      if (RootIdentity(location) == runTally->roots[i]) continue;
      runTally->offline[i] = true;
      location.HeldOffline = true;
      service_.CountFailed();
      Log("Location went away during the sync",
          Format("The folder of the location \"%S\" vanished or was replaced while the sync ran (a drive unplugged "
                 "or a share unmounted?). It is treated as not connected for the rest of this sync, so nothing is "
                 "deleted or created because of it.",
                 {location.DisplayText()}),
          TLogMode::Warning);
    }
  }

  // Notes each location's folder as the run begins, for CheckRoots.
  void NoteRoots() {
    if (!runTally) return;
    runTally->roots.assign(rule_.Locations.size(), std::nullopt);
    runTally->offline.assign(rule_.Locations.size(), false);
    for (std::size_t i = 0; i < rule_.Locations.size(); ++i) {
      const TSyncFolder& location = Location(i);
      if (location.FolderType != TFolderType::FTP && !location.HeldOffline && !location.Unreachable)
        runTally->roots[i] = RootIdentity(location);
    }
  }

  // A name that is a file at one location and a folder at another cannot be both anywhere: it is
  // left alone at every location, and the item fails until the user settles it.
  void FindFileFolderClashes() {
    clashes_.clear();
    std::unordered_map<std::string_view, std::size_t> folderAt;
    for (std::size_t i = 0; i < lists_.size(); ++i)
      for (const auto& entry : lists_[i].folders) folderAt.emplace(FolderNameOf(entry), i);
    if (folderAt.empty()) return;
    for (std::size_t i = 0; i < lists_.size(); ++i)
      for (const auto& entry : lists_[i].files) {
        const std::string_view name = FileNameOf(entry);
        const auto folder = folderAt.find(name);
        if (folder == folderAt.end() || clashes_.contains(name)) continue;
        clashes_.emplace(name);
        service_.CountFailed();
        Log("File and folder of the same name",
            Format("\"%S\" is a file and \"%S\" is a folder. Neither is synced until one of them is renamed or "
                   "removed.",
                   {entry, Location(folder->second).GetLocation() + std::string(name) + "/"}),
            TLogMode::Warning);
      }
  }

  // The files a location's index lists below its sub-folder `name` of this level.
  std::int64_t IndexedFilesBelow(std::size_t i, const std::string& name) {
    const std::string prefix = Location(i).GetLocation() + name + "/";
    std::int64_t count = 0;
    for (const auto& entry : Location(i).LastSyncSubFile) count += entry.starts_with(prefix);
    return count;
  }

  // Would this level's deletions, with those the run made before it, remove more than the allowed
  // share of the files a location's index lists, or of the files all indexes list together? A
  // folder that a server lists empty, or a mount gone below the top, looks like exactly that.
  // Holds the rule, with nothing of this level deleted.
  bool TooManyDeletions(const TDeletionPlan& files, const TDeletionPlan& folders) {
    if (!runTally || DeletionDisabled()) return false;
    const int share = service_.MassDeleteShare();
    const std::size_t count = rule_.Locations.size();
    std::vector<std::int64_t> planned(count);
    for (const auto& deletion : files.Deletions) ++planned[deletion.Location];
    for (const auto& deletion : folders.Deletions)
      planned[deletion.Location] += IndexedFilesBelow(deletion.Location, deletion.Name);
    const auto crosses = [&](std::int64_t going, std::int64_t listed) {
      return going > 10 && going * 100 > static_cast<std::int64_t>(share) * listed;
    };
    bool held = false;
    if (share > 0 && !service_.AllowMassDelete() && !runTally->deletionsAllowed &&
        runTally->indexed.size() == count) {
      std::int64_t allGoing = 0, allListed = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t going = runTally->deleted[i] + planned[i], listed = runTally->indexed[i];
        allGoing += going;
        allListed += listed;
        if (planned[i] == 0 || !crosses(going, listed)) continue;
        held = true;
        HoldDeletions(going, listed, Location(i).DisplayText(), share);
      }
      if (!held && allGoing > 0 && crosses(allGoing, allListed)) {
        held = true;
        HoldDeletions(allGoing, allListed, "all locations of \"" + runTally->rule->Name + "\"", share);
      }
    }
    if (held) {
      runTally->held = true;
      return true;
    }
    for (std::size_t i = 0; i < count && i < runTally->deleted.size(); ++i) runTally->deleted[i] += planned[i];
    return false;
  }

  void HoldDeletions(std::int64_t going, std::int64_t listed, const std::string& where, int share) {
    TSyncItem& rule = *runTally->rule;
    if (!dryRun_ && going > rule.MassDeletionCount) {
      rule.MassDeletionHeld = true;
      rule.MassDeletionCount = going;
      rule.MassDeletionLocation = where;
    }
    Log("Too many deletions",
        Format("This sync would delete %D of the %D files at %S (more than %D%). To protect your files nothing more "
               "was deleted. Check the locations, then confirm the deletions to let the rule sync.",
               {going, listed, where.starts_with("all ") ? where : "\"" + where + "\"",
                static_cast<std::int64_t>(share)}),
        TLogMode::Error);
  }

  // Returns false when a top-level run must take the failure path.
  bool PrepareLocations() {
    bool firstMissing = true;
    for (std::size_t i = 0; i < rule_.Locations.size(); ++i) {
      TSyncFolder& location = Location(i);
      if (top_) {
        TLocationAccess::PrepareLocation(location, service_);
        HoldOfflineIfVanished(i);
        // Not reachable now: not for the rest of the run either, even if it comes back meanwhile.
        location.Unreachable = !TLocationAccess::Accessibile(location);
      }
      const bool underPlanned = dryRun_ && i < plannedAbove_.size() && plannedAbove_[i];
      bool reachable = underPlanned || TLocationAccess::Accessibile(location);
      const bool exists = reachable && !underPlanned && TLocationAccess::LocationExists(location);
      // The level above listed this folder here moments ago: gone now, it went with its drive or
      // share, and making it anew would read everything its index lists as deleted.
      if (!top_ && i < listedAbove_.size() && listedAbove_[i] && !underPlanned && reachable && !exists) {
        reachable = false;
        location.HeldOffline = true;
        service_.CountFailed();
        Log("Folder vanished during the sync",
            Format("\"%S\" was there when the sync began and is gone now. It is not made anew, and nothing is "
                   "deleted because of it.",
                   {location.GetLocation()}),
            TLogMode::Warning);
      }
      if (reachable) {
        ++accessible_;
        lists_[i].exists = exists;
        if (!lists_[i].exists && location.LocationMode != TLocationMode::OnlyReadFrom) {
          if (dryRun_) {
            Plan("Would create folder", location.GetLocation());
            lists_[i].exists = lists_[i].planned = true;
            continue;
          }
          std::string refused;
          try {
            TLocationAccess::CreateLocation(location);
          } catch (const std::exception& error) {
            if (top_) throw;
            refused = error.what();  // below the top, only this folder is left out
          }
          lists_[i].exists = refused.empty() && TLocationAccess::LocationExists(location);
          if (!lists_[i].exists && !top_ && runTally && runTally->unkeptNames.insert(location.GetLocation()).second) {
            service_.CountFailed();
            Log("Folder not created",
                Format("The folder \"%S\" could not be created under that name%S (a server may change or refuse "
                       "some characters). Its files are not copied there, and nothing is deleted because of it.",
                       {location.GetLocation(), refused.empty() ? std::string() : " (" + refused + ")"}),
                TLogMode::Warning);
          }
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

  // A file's facts at location `i`: what its scan read, else read now.
  TFileResult FactsAt(std::size_t i, const std::string& name) {
    TLevelLists& lists = lists_[i];
    return lists.withFacts ? TLocationAccess::TakeFileInformation(Location(i), lists.facts, name)
                           : TLocationAccess::GetFileInformation(Location(i), name);
  }

  Outcome ListLocations() {
    const std::size_t count = rule_.Locations.size();
    std::vector<bool> accessible(count), listed(count);
    for (std::size_t i = 0; i < count; ++i) {
      accessible[i] = TLocationAccess::Accessibile(Location(i));
      listed[i] = accessible[i] && lists_[i].exists && !lists_[i].planned;
    }
    // A stop asked for already ends the run below before anything is listed.
    TLevelScan scan(rule_, service_, scanPool);
    if (!service_.SyncStopRequested()) scan.Run(listed, lists_);
    // What the scan found is taken in location order, as if each had been listed in turn.
    for (std::size_t i = 0; i < count; ++i) {
      if (!accessible[i]) continue;
      if (StopRequested()) return Outcome::Stopped;
      if (!listed[i]) continue;
      if (!scan.Ran()) scan.Run(listed, lists_);  // the stop was taken back meanwhile
      scan.Report(i);
      TSyncFolder& location = Location(i);
      if (lists_[i].failed) listingFailed_[i] = true;
      if (!listingFailed_[i]) continue;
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
    if (top_) CountListedNames();
    return Outcome::Done;
  }

  // The progress totals as soon as the top level is listed; the copy and delete steps correct
  // them to the names that remain.
  void CountListedNames() {
    // Views into the lists: a folder of many files is not copied for a count.
    std::unordered_set<std::string_view> files, folders;
    for (const auto& lists : lists_) {
      for (const auto& entry : lists.files) files.insert(FileNameOf(entry));
      for (const auto& entry : lists.folders) folders.insert(FolderNameOf(entry));
    }
    Status([&](TCurrentStatus& s) {
      s.TotalFiles = static_cast<std::int32_t>(files.size());
      s.TotalFolders = static_cast<std::int32_t>(folders.size());
    });
  }

  // Notes whether this level, at every location, holds just what the index lists for it.
  void CheckAgainstIndex() {
    if (!indexCheck || indexCheck->stale) return;
    for (std::size_t i = 0; i < lists_.size(); ++i) {
      const TSyncFolder& location = Location(i);
      const TLevelLists& level = lists_[i];
      if (location.FolderType == TFolderType::FTP || !level.exists || level.planned || !location.LastSyncLoaded ||
          listingFailed_[i] || location.HeldOffline || i >= indexCheck->verified.size() ||
          !SameEntries(level.files, location.LastSyncFiles) || !SameEntries(level.folders, location.LastSyncDirectories)) {
        indexCheck->stale = true;
        return;
      }
      indexCheck->verified[i].insert(location.Location);
    }
  }

  // The whole tree was met as the index lists it, and nothing was changed: the index stands.
  bool IndexStands() const {
    if (!indexCheck || indexCheck->stale) return false;
    for (std::size_t i = 0; i < rule_.Locations.size(); ++i) {
      const TSyncFolder& location = rule_.Locations[i];
      const auto& verified = indexCheck->verified[i];
      if (verified.size() != location.LastSyncSubDirectory.size() + 1 || !verified.contains(location.Location))
        return false;
      for (const auto& folder : location.LastSyncSubDirectory)
        if (!verified.contains(folder)) return false;
    }
    return true;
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

  // Names looked up by view, without a copy per lookup.
  using TNameSet = std::unordered_set<std::string, TTextHash, std::equal_to<>>;
  // A name of an entry of a level's list, as a view into it.
  using TNameOf = std::string_view (*)(std::string_view);

  // The union of the names at all locations, minus those deleted somewhere since the last sync
  // whose every copy may go (`mayGo` of a location's listed entry).
  template <typename Deleted, typename MayGo>
  TNameList SurvivingNames(TNameList TLevelLists::*list, TNameOf nameOf, Deleted deleted, MayGo mayGo) {
    TNameList names;
    {
      std::unordered_set<std::string_view> seen;  // views into the lists, which stay as they are
      for (const auto& lists : lists_)
        for (const auto& entry : lists.*list)
          if (const std::string_view name = nameOf(entry); seen.insert(name).second) names.emplace_back(name);
    }
    TNameSet gone;
    for (std::size_t i = 0; i < lists_.size(); ++i)
      // What is freed at a write-only location (a backup) is not deleted at the originals; the
      // copy phase gives it back.
      if (lists_[i].exists && Location(i).LocationMode != TLocationMode::OnlyWriteTo)
        for (const auto& entry : deleted(Location(i), lists_[i].*list)) gone.emplace(nameOf(entry));
    for (const auto& name : clashes_) gone.erase(name);
    if (gone.empty()) return names;
    for (std::size_t i = 0; i < lists_.size(); ++i)
      for (const auto& entry : lists_[i].*list)
        if (const auto found = gone.find(nameOf(entry)); found != gone.end() && !mayGo(i, entry)) gone.erase(found);
    std::erase_if(names, [&](const std::string& name) { return gone.contains(name); });
    return names;
  }

  // The paths (below the location) of the files a location's index lists, as views into it.
  static std::vector<std::string_view> IndexedFiles(const TSyncFolder& location) {
    std::vector<std::string_view> files;
    const std::string prefix = IncludeTrailingPathDelimiter(location.GetLocation());
    files.reserve(location.LastSyncSubFile.size());
    for (const auto& entry : location.LastSyncSubFile)
      if (entry.starts_with(prefix) && entry.size() > prefix.size())
        files.push_back(std::string_view(entry).substr(prefix.size()));
    return files;
  }

  // The names of the files now in `folder` (below location `i`); nothing when it cannot be read.
  std::optional<TNameSet> FileNamesIn(std::size_t i, const std::string& folder) {
    const TSyncFolder& location = Location(i);
    TNameSet names;
    if (folder.empty()) {  // this level, listed moments ago
      for (const auto& file : lists_[i].files) names.insert(ExtFileName(file));
      return names;
    }
    // An FTP folder is read once, by its own run, where an empty or failed listing is checked
    // against the index; a second, unchecked listing here would trust what that check refuses.
    // Only a folder this level's listing no longer shows is known to be gone with all its files.
    if (location.FolderType == TFolderType::FTP) {
      const std::string top = folder.substr(0, folder.find('/'));
      for (const auto& entry : lists_[i].folders)
        if (ExtDirName(entry) == top) return std::nullopt;
      return names;
    }
    // Names only, as the folder's listing would count them as files; its own run lists it again
    // for everything else.
    try {
      auto entries = TLocationAccess::ListEntries(location, folder);
      if (!entries) return names;
      for (auto& entry : *entries)
        if ((entry.Kind == platform::EntryKind::File || entry.Kind == platform::EntryKind::Link) &&
            !IsTempFileName(entry.Name))
          names.insert(std::move(entry.Name));
    } catch (const std::exception&) {
      return std::nullopt;  // the folder's own run meets the same failure and reports it
    }
    return names;
  }

  // Would the deletions found since the last sync remove more than the allowed share of the files
  // some location's index lists? An unreadable listing that answered "empty", or a sub-folder whose
  // mount went away, looks like exactly that. Logs every such location.
  bool MassDeletionAhead() {
    const int share = service_.MassDeleteShare();
    if (share <= 0 || service_.AllowMassDelete()) return false;
    const std::size_t count = rule_.Locations.size();
    std::vector<std::vector<std::string_view>> indexed(count);
    for (std::size_t i = 0; i < count; ++i) {
      const TSyncFolder& location = Location(i);
      if (TLocationAccess::Accessibile(location) && location.LastSyncLoaded && !listingFailed_[i])
        indexed[i] = IndexedFiles(location);
    }
    // Each file missing since the last sync, with the locations it went missing at.
    std::unordered_map<std::string_view, std::vector<std::size_t>> missing;
    for (std::size_t i = 0; i < count; ++i) {
      if (!lists_[i].exists || Location(i).LocationMode == TLocationMode::OnlyWriteTo) continue;
      std::unordered_map<std::string_view, std::vector<std::string_view>> byFolder;
      for (const std::string_view file : indexed[i]) {
        const auto slash = file.rfind('/');
        byFolder[slash == std::string_view::npos ? std::string_view() : file.substr(0, slash + 1)].push_back(file);
      }
      for (const auto& [folder, files] : byFolder) {
        const auto present = FileNamesIn(i, std::string(folder));
        if (!present) continue;  // the folder's own run reports the listing error
        for (const std::string_view file : files)
          if (!present->contains(file.substr(folder.size()))) missing[file].push_back(i);
      }
    }
    if (missing.empty()) return false;
    bool held = false;
    std::int64_t most = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (Location(i).LocationMode == TLocationMode::OnlyReadFrom) continue;
      std::int64_t going = 0;
      for (const std::string_view file : indexed[i]) {
        const auto found = missing.find(file);
        if (found != missing.end() && std::any_of(found->second.begin(), found->second.end(),
                                                  [&](std::size_t at) { return at != i; }))
          ++going;
      }
      const auto listed = static_cast<std::int64_t>(indexed[i].size());
      if (going <= 10 || going * 100 <= static_cast<std::int64_t>(share) * listed) continue;
      held = true;
      if (going > most && !dryRun_) {
        most = going;
        rule_.MassDeletionCount = going;
        rule_.MassDeletionLocation = Location(i).DisplayText();
      }
      Log("Too many deletions",
          Format("This sync would delete %D of the %D files at \"%S\" (more than %D%). To protect your files "
                 "nothing was deleted. Check the locations, then confirm the deletions to let the rule sync.",
                 {going, listed, Location(i).DisplayText(), static_cast<std::int64_t>(share)}),
          TLogMode::Error);
    }
    // Deletions spread over several locations can each stay under the share while the rule as a
    // whole loses most of its files.
    // The names the rule loses: missing at one location and still held at another, of every name
    // some index lists.
    std::unordered_set<std::string_view> listedNames;
    std::vector<std::unordered_set<std::string_view>> listedAt(count);
    std::int64_t allGoing = 0;
    for (std::size_t i = 0; i < count; ++i) {
      listedNames.insert(indexed[i].begin(), indexed[i].end());
      listedAt[i].insert(indexed[i].begin(), indexed[i].end());
    }
    for (const auto& [file, at] : missing)
      for (std::size_t i = 0; i < count; ++i)
        if (Location(i).LocationMode != TLocationMode::OnlyReadFrom && std::find(at.begin(), at.end(), i) == at.end() &&
            listedAt[i].contains(file)) {
          ++allGoing;
          break;
        }
    const auto allListed = static_cast<std::int64_t>(listedNames.size());
    if (!held && allGoing > 10 && allGoing * 100 > static_cast<std::int64_t>(share) * allListed) {
      held = true;
      if (!dryRun_) {
        rule_.MassDeletionCount = allGoing;
        rule_.MassDeletionLocation = "all locations of \"" + rule_.Name + "\"";
      }
      Log("Too many deletions",
          Format("This sync would delete %D of the %D files at all locations of \"%S\" (more than %D%). To protect "
                 "your files nothing was deleted. Check the locations, then confirm the deletions to let the rule "
                 "sync.",
                 {allGoing, allListed, rule_.Name, static_cast<std::int64_t>(share)}),
          TLogMode::Error);
    }
    return held;
  }

  // The moment after which a copy counts as changed since the last completed sync.
  std::int64_t LastScanMs() const { return rule_.LastScanMs; }

  const std::unordered_set<std::string>& IndexOf(std::size_t i, bool folders) {
    auto& index = (folders ? folderIndex_ : fileIndex_)[i];
    if (!index) {
      index.emplace();
      const TSyncFolder& location = Location(i);
      if (folders) {
        index->insert(location.LastSyncDirectories.begin(), location.LastSyncDirectories.end());
        index->insert(location.LastSyncSubDirectory.begin(), location.LastSyncSubDirectory.end());
      }
      index->insert(location.LastSyncFiles.begin(), location.LastSyncFiles.end());
      index->insert(location.LastSyncSubFile.begin(), location.LastSyncSubFile.end());
    }
    return *index;
  }

  // The path of `path` (a path at location `i`) below the location's own folder.
  std::string_view RelativeTo(std::size_t i, std::string_view path) const {
    if (recordBuilder && i < recordBuilder->roots.size()) return recordBuilder->Relative(i, path);
    const std::string root = IncludeTrailingPathDelimiter(rule_.Locations[i].GetLocation());
    return path.starts_with(root) ? path.substr(root.size()) : path;
  }

  // Whether location `i`'s copy, as `file` read it now, is the one the last completed sync left:
  // listed in the index and every recorded fact equal. Where the index holds no record (written
  // by an older version), its date against the last scan decides, as it did then.
  bool SameAsLastSync(std::size_t i, const TFileResult& file) {
    const TSyncFolder& location = Location(i);
    if (!location.LastSyncLoaded) return false;
    // The record holds only what the index listed (a new file has another inode and change time
    // than any file that stood at its path), so it answers without a set of the index.
    if (const TFactsRecord* record = location.LastSyncRecord.get()) {
      const TRecordedFacts* recorded = record->Find(RelativeTo(i, file.FilePath));
      return recorded && *recorded == TRecordedFacts::Of(file);
    }
    if (!IndexOf(i, false).contains(file.FilePath)) return false;
    if (LastScanMs() != 0 && file.ModifiedMs) return *file.ModifiedMs <= LastScanMs();
    return file.DateModify <= rule_.LastSyncDateTime;  // a rule synced before the scan moment was kept
  }

  // A copy the last completed sync left as it is now (or one already gone).
  bool UnchangedSinceLastSync(std::size_t i, const std::string& name, TFileResult* seen = nullptr) {
    TSyncFolder& location = Location(i);
    const std::string path = location.GetLocation() + name;
    if (!location.LastSyncLoaded || !IndexOf(i, false).contains(path)) return false;
    const TFileResult facts = TLocationAccess::GetFileInformation(location, name);
    if (seen) *seen = facts;
    if (!facts.FileDoesExist) return true;
    return SameAsLastSync(i, facts);
  }

  // A folder whose every file (at any depth) the last completed sync left unchanged. Only local
  // trees are walked; an FTP folder is trusted to its index as before.
  bool FolderUnchangedSinceLastSync(std::size_t i, const std::string& name) {
    TSyncFolder& location = Location(i);
    if (location.FolderType == TFolderType::FTP) return RemoteFolderUnchangedSinceLastSync(i, name);
    if (!location.LastSyncLoaded) return false;
    std::vector<std::string> pending{IncludeTrailingPathDelimiter(name)};
    while (!pending.empty()) {
      const std::string folder = std::move(pending.back());
      pending.pop_back();
      std::optional<std::vector<platform::FolderEntry>> entries;
      try {
        entries = TLocationAccess::ListEntries(location, folder);
      } catch (const std::system_error&) {
        return false;
      }
      if (!entries) return false;
      for (const auto& entry : *entries) {
        if (IsTempFileName(entry.Name)) continue;
        if (entry.Kind == platform::EntryKind::Folder) {
          pending.push_back(folder + entry.Name + "/");
        } else if (!UnchangedSinceLastSync(i, folder + entry.Name)) {
          return false;
        }
      }
    }
    return true;
  }

  // A copy that is not the one the last completed sync left: edited, replaced, or new since.
  // The same for a folder on a server, which has no trash: every file of its tree is read from the
  // server's listings and must be as the last sync left it. A folder that cannot be listed is kept.
  bool RemoteFolderUnchangedSinceLastSync(std::size_t i, const std::string& name) {
    if (!Location(i).LastSyncLoaded) return false;
    const TSubIndexMap noIndex;
    std::vector<std::string> pending{name};
    while (!pending.empty()) {
      const std::string folder = std::move(pending.back());
      pending.pop_back();
      TSyncFolder sub = SubLocation(Location(i), folder, noIndex);
      TNameList files, folders;
      bool failed = false;
      try {
        TLocationAccess::GetContent(sub, service_, {}, {}, files, folders, failed);
      } catch (const std::exception&) {
        return false;
      }
      if (failed) return false;
      for (const auto& file : files)
        if (!UnchangedSinceLastSync(i, folder + "/" + std::string(FileNameOf(file)))) return false;
      for (const auto& child : folders) pending.push_back(folder + "/" + std::string(FolderNameOf(child)));
    }
    return true;
  }

  bool ChangedSinceLastSync(std::size_t i, const TFileResult& file) {
    return file.FileDoesExist && !SameAsLastSync(i, file);
  }

  // Both copies changed since the last sync, or they carry the same time with other content: the
  // newer (or first) wins, and the other is kept as an edit too.
  bool BothChanged(std::size_t target, const TFileResult& old, std::size_t source, const TFileResult& newer) {
    if (!old.FileDoesExist) return false;
    // They differ and carry the same time: nothing but a change since the last sync tells them apart.
    const bool sameTime = newer.ModifiedMs && old.ModifiedMs && *newer.ModifiedMs == *old.ModifiedMs;
    const bool newerChanged = ChangedSinceLastSync(source, newer), oldChanged = ChangedSinceLastSync(target, old);
    if (newerChanged != oldChanged) return false;  // the changed one wins, the other is as synced
    return newerChanged || sameTime;
  }

  // "NAME (conflict YYYY-MM-DD HHMMSS).EXT" beside `path`, at the time of this run.
  std::string ConflictName(const std::string& path) const {
    const std::string name = ExtFileName(path);
    const std::string folder = path.substr(0, path.size() - name.size());
    const auto dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::time_t now = static_cast<std::time_t>(FileClockMs() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &local);
    return folder + (hasExtension ? name.substr(0, dot) : name) + " (conflict " + stamp + ")" +
           (hasExtension ? name.substr(dot) : std::string());
  }

  // Moves the copy about to be replaced to the trash (an FTP server has none: only a warning).
  // False when it could not be kept; the copy is then not made.
  bool KeepOlderVersion(TSyncFolder& target, const TFileResult& newer, const TFileResult& old) {
    const auto warn = [&](const std::string& outcome) {
      Log("Both copies changed",
          Format("\"%S\" and \"%S\" were both changed since the last sync. ", {newer.FilePath, old.FilePath}) + outcome,
          TLogMode::Warning);
    };
    if (target.FolderType == TFolderType::FTP) {
      // A server has no trash: the older copy is kept beside itself under a name of its own.
      const std::string aside = ConflictName(old.FilePath);
      try {
        TLocationAccess::CreateItems(target);
        if (target.FTP->Client.FileExists(aside)) throw std::runtime_error("\"" + aside + "\" exists already");
        target.FTP->Rename(old.FilePath, aside);
      } catch (const std::exception& error) {
        service_.CountFailed();
        warn(Format("\"%S\" could not be kept as \"%S\" on the server (%S), so it was not replaced.",
                    {old.FilePath, aside, error.what()}));
        return false;
      }
      warn(Format("The newer one replaces \"%S\", which was kept on the server as \"%S\".", {old.FilePath, aside}));
      return true;
    }
    try {
      service_.RunRecycle([&] { TLocationAccess::MoveFileToTrash(target, RelativeName(target, old.FilePath)); });
    } catch (const std::exception& error) {
      service_.CountFailed();
      warn(Format("\"%S\" could not be moved to the trash (%S), so it was not replaced.", {old.FilePath, error.what()}));
      return false;
    }
    warn(Format("The newer one replaces \"%S\", which was moved to the trash.", {old.FilePath}));
    return true;
  }

  // The name of `path` below the level's folder of `location`.
  static std::string RelativeName(const TSyncFolder& location, const std::string& path) {
    const std::string base = location.GetLocation();
    return path.starts_with(base) ? path.substr(base.size()) : ExtFileName(path);
  }

  void Unsettle(std::size_t i, const std::string& path) {
    if (recordBuilder) recordBuilder->Unsettle(i, path);
  }

  void KeptAgainstDeletion(const std::string& path) {
    Log("Deletion not carried over",
        Format("\"%S\" was deleted at another location, but this copy was changed or added since the last completed "
               "sync. It is kept and copied back.",
               {path}),
        TLogMode::Warning);
  }

  void ChangedDuringRun(const std::string& path) { LogChangedDuringRun(service_, path); }

  // Deletes a file or folder unless it changed since the last sync; a preview only names it.
  void DeleteEntry(std::size_t i, const std::string& name, bool folder) {
    TSyncFolder& location = Location(i);
    const std::string path = location.GetLocation() + name;
    if (dryRun_) return Plan(folder ? "Would delete folder" : "Would delete file", path);
    CallHook(RunHooks().BeforeDelete, path);
    // Gone already: the same folder named twice in the rule, or removed meanwhile.
    if (!folder && !TLocationAccess::GetFileInformation(location, name).FileDoesExist) return;
    if (!(folder ? FolderUnchangedSinceLastSync(i, name) : UnchangedSinceLastSync(i, name)))
      return ChangedDuringRun(path);
    // A save that put the old date back shows only in the change time or inode (local files).
    if (const auto seen = seenForDeletion_.find(path);
        !folder && seen != seenForDeletion_.end() &&
        FactsDiffer(seen->second, TLocationAccess::GetFileInformation(location, name)))
      return ChangedDuringRun(path);
    const TItemResult deleted = folder ? TLocationAccess::DeleteDirectory(location, service_, name)
                                       : TLocationAccess::DeleteFile(location, service_, name);
    if (deleted == TItemResult::Done)
      Record(folder ? TApplied::Kind::DeletedFolder : TApplied::Kind::DeletedFile, i, path);
    Count(deleted, &TRunHost::CountDeleted);
    if (folder)
      Log("Deleted Directory", "Directory was deleted: " + path, TLogMode::Information);
    else
      Log("Deleted File", "File was deleted: " + path, TLogMode::Information);
  }

  bool DeletionDisabled() const { return service_.DisableDeletion() || rule_.DeletionDisabled; }

  // Which files go at this level and which names stay: a deletion carries over only to copies
  // that are unchanged since the last completed sync.
  TDeletionPlan PlanFileDeletions() {
    TDeletionPlan plan;
    plan.Staying = SurvivingNames(
        &TLevelLists::files, FileNameOf,
        [](TSyncFolder& l, const TNameList& current) { return TLocationAccess::GetDeletedFiles(l, current); },
        [&](std::size_t i, const std::string& entry) {
          TFileResult seen;
          if (UnchangedSinceLastSync(i, ExtFileName(entry), &seen)) {
            if (Location(i).FolderType != TFolderType::FTP) seenForDeletion_.emplace(seen.FilePath, std::move(seen));
            return true;
          }
          KeptAgainstDeletion(entry);
          return false;
        });
    PlanDeletions(plan, &TLevelLists::files, FileNameOf);
    return plan;
  }

  // Which folders go: only those whose every file is unchanged since the last completed sync.
  TDeletionPlan PlanFolderDeletions() {
    TDeletionPlan plan;
    plan.Staying = SurvivingNames(
        &TLevelLists::folders, FolderNameOf,
        [](TSyncFolder& l, const TNameList& current) { return TLocationAccess::GetDeletedDirectories(l, current); },
        [&](std::size_t i, const std::string& entry) {
          if (FolderUnchangedSinceLastSync(i, ExtDirName(entry))) return true;
          // The folder stays; its own run deletes what is unchanged and gives back the rest.
          KeptAgainstDeletion(entry);
          return false;
        });
    PlanDeletions(plan, &TLevelLists::folders, FolderNameOf);
    return plan;
  }

  // Every listed entry whose name does not stay is deleted where it is listed.
  void PlanDeletions(TDeletionPlan& plan, TNameList TLevelLists::*list, TNameOf nameOf) {
    const std::unordered_set<std::string_view> keep(plan.Staying.begin(), plan.Staying.end());
    for (std::size_t i = 0; i < lists_.size(); ++i)
      for (const auto& entry : lists_[i].*list) {
        ++plan.Listed;
        if (const std::string_view name = nameOf(entry); !keep.contains(name)) plan.Deletions.push_back({i, std::string(name)});
      }
  }

  Outcome ApplyDeletions(const TDeletionPlan& plan, bool folders) {
    if (plan.Deletions.empty() && plan.Listed > 0 && StopRequested()) return Outcome::Stopped;
    if (!plan.Deletions.empty()) CheckRoots();
    for (const TPlannedDeletion& deletion : plan.Deletions) {
      if (StopRequested()) return Outcome::Stopped;
      if (Location(deletion.Location).HeldOffline) continue;  // its folder is not the one listed
      const std::string& name = deletion.Name;
      TSyncFolder& location = Location(deletion.Location);
      if (!DeletionDisabled()) {
        DeleteEntry(deletion.Location, name, folders);
      } else if (folders) {
        Log(Format("Failed to Delete Folder \"%S\"", {name}),
            Format("Item deletion is disabled %S", {location.GetLocation() + name}), TLogMode::Warning);
      } else {
        Log(Format("Failed to Delete File \"%S\"", {name}),
            Format("Item deletion is disabled %S. Global: %S. Local: %S",
                   {location.GetLocation() + name, BoolToText(service_.DisableDeletion()),
                    BoolToText(rule_.DeletionDisabled)}),
            TLogMode::Warning);
      }
    }
    return Outcome::Done;
  }

  Outcome DeleteFiles(TDeletionPlan& plan) {
    fileNames_ = std::move(plan.Staying);
    if (ApplyDeletions(plan, false) == Outcome::Stopped) return Outcome::Stopped;
    if (top_) Status([&](TCurrentStatus& s) { s.TotalFiles = static_cast<std::int32_t>(fileNames_.size()); });
    return Outcome::Done;
  }

  Outcome CopyFiles() {
    for (std::size_t position = 0; position < fileNames_.size(); ++position) {
      const std::string& name = fileNames_[position];
      if (StopRequested()) return Outcome::Stopped;
      if (clashes_.contains(name)) continue;
      Status([&](TCurrentStatus& s) {
        if (top_) {
          s.CurrentFile = static_cast<std::int32_t>(position + 1);
          s.FileName = name;
        }
        s.WorkFileName = name;
      });
      TNamePlan plan;
      try {
        plan = PlanName(name);
      } catch (const std::exception& error) {
        // A copy whose facts cannot be read (a server refusing the name, a path too long) leaves
        // only this name as it is.
        service_.CountFailed();
        for (std::size_t i = 0; i < rule_.Locations.size(); ++i) Unsettle(i, Location(i).GetLocation() + name);
        Log("File could not be read",
            Format("\"%S\" could not be compared (%S). It is left as it is; the next sync tries again.",
                   {name, error.what()}),
            TLogMode::Warning);
        continue;
      }
      if (plan.Exists) {
        ApplyName(plan);
        // A full batch is flushed and renamed at once; a smaller one goes on with the next name
        // or level, so a tree of small folders costs a few flushes, not one per folder.
        if (PendingBatchFull()) ApplyPendingCopies(service_);
      }
      if (hasFtp_) service_.ClearFromCache(name);  // only FTP files pass through the cache
    }
    Status([](TCurrentStatus& s) { s.WorkFileName = "None"; });
    return Outcome::Done;
  }

  // The newest copy of `name` (hashed unless the copy will hash it) and the locations whose copy
  // differs from it.
  TNamePlan PlanName(const std::string& name) {
    const std::size_t count = rule_.Locations.size();
    TNamePlan plan;
    plan.Name = name;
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
    std::vector<char> changed(count);
    bool anyChanged = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (i != first && Location(i).LocationMode == TLocationMode::OnlyWriteTo) continue;
      facts[i] = FactsAt(i, name);
      changed[i] = ChangedSinceLastSync(i, *facts[i]);
      anyChanged = anyChanged || changed[i];
    }
    // A copy changed since the last sync wins over every copy that is as that sync left it,
    // whatever their dates say: a save that put the old date back, or a clock set back between
    // two runs, must not let the old copy replace it. Among the changed ones (or when none
    // changed) the newest wins.
    const auto eligible = [&](std::size_t i) { return !anyChanged || changed[i]; };
    TFileResult best = *facts[first];
    for (std::size_t i = 0; i < count; ++i) {
      if (i == first || !facts[i] || !facts[i]->FileDoesExist) continue;
      if (!best.FileDoesExist || (eligible(i) && (!eligible(source) || facts[i]->IsNewerThan(best)))) {
        best = *facts[i];
        source = i;
      }
    }
    for (std::size_t i = 0; i < count; ++i)
      if (!facts[i] && lists_[i].withFacts) facts[i] = FactsAt(i, name);
    if (recordBuilder)
      for (const auto& seen : facts)
        if (seen) recordBuilder->Seen(static_cast<std::size_t>(&seen - facts.data()), *seen);
    plan.Source = source;
    plan.Exists = best.FileDoesExist;
    if (!plan.Exists) return plan;
    try {
      CallHook(RunHooks().BeforeHash, best.FilePath);
      if (!HashedWhileCopying(source, name, facts)) TLocationAccess::LoadFileHash(Location(source), service_, best, true);
    } catch (const std::exception&) {
      // Only this file is skipped: ending the level here would leave every later name unsynced.
      plan.Unreadable = true;
    }
    plan.Best = std::move(best);
    if (plan.Unreadable) return plan;
    for (std::size_t i = 0; i < count; ++i) {
      if (i == source) continue;
      TPlannedCopy copy;
      copy.Target = i;
      if (MayClash(i, name)) {
        copy.CaseCheck = true;
        copy.FoundRead = facts[i].has_value();
        if (facts[i]) copy.Found = std::move(*facts[i]);
        plan.Copies.push_back(std::move(copy));
        continue;
      }
      if (Differs(plan, facts[i], copy)) plan.Copies.push_back(std::move(copy));
    }
    return plan;
  }

  // Whether location `copy.Target` needs the plan's newest copy; `copy.Found` receives its own
  // copy, read (from `listed` when the scan read it) and hashed. A copy that cannot be read to be
  // compared is marked, for the copy step to leave it and say so.
  bool Differs(const TNamePlan& plan, std::optional<TFileResult>& listed, TPlannedCopy& copy) {
    const std::size_t i = copy.Target;
    TSyncFolder& target = Location(i);
    TFileResult& found = copy.Found;
    if (!listed) {
      found = TLocationAccess::GetFileInformation(target, plan.Name);
      if (recordBuilder) recordBuilder->Seen(i, found);
    } else {
      found = std::move(*listed);
    }
    if (SameFile(target, found, Location(plan.Source), plan.Best)) return false;  // the same file reached twice
    if (found.FileDoesExist) {
      try {
        CallHook(RunHooks().BeforeHash, found.FilePath);
        TLocationAccess::LoadFileHash(target, service_, found, false);
      } catch (const std::exception&) {
        // Only this copy is left as it is; ending the run here would leave every later name unsynced.
        copy.Unreadable = true;
        return true;
      }
    }
    if (plan.Best.IsEqualTo(found, service_.Settings().MaxHashSize)) return false;
    if (!lists_[i].exists && !lists_[i].planned && target.FolderType == TFolderType::FTP) return false;
    return TLocationAccess::Accessibile(target) || lists_[i].planned;
  }

  // A copy of a name that could not be read to be compared: it is left as it is, and the item fails.
  void HashFailed(const std::string& file) {
    service_.CountFailed();
    Log("File hash calculation failed!",
        Format("Failed to calculate file hash for \"%S\". You may not have the required permissions", {file}),
        TLogMode::Warning);
  }

  void ApplyName(TNamePlan& plan) {
    if (plan.Unreadable) {
      Unsettle(plan.Source, plan.Best.FilePath);
      return HashFailed(plan.Best.FileName);
    }
    for (TPlannedCopy& copy : plan.Copies) {
      if (copy.CaseCheck) {
        if (CaseClash(copy.Target, plan.Name)) {
          Unsettle(plan.Source, plan.Best.FilePath);
          continue;
        }
        std::optional<TFileResult> listed;
        if (copy.FoundRead) listed = std::move(copy.Found);
        if (!Differs(plan, listed, copy)) continue;
      }
      if (copy.Unreadable) {
        Unsettle(copy.Target, copy.Found.FilePath);
        HashFailed(copy.Found.FilePath);
        continue;
      }
      TSyncFolder& target = Location(copy.Target);
      if (!dryRun_) {
        CopyTo(plan, copy);
      } else if (target.LocationMode != TLocationMode::OnlyReadFrom) {
        Plan("Would copy", Format("\"%S\" to \"%S\" (%S)",
                                  {plan.Best.FilePath, target.GetLocation() + plan.Name,
                                   copy.Found.FileDoesExist ? "newer copy" : "missing there"}));
      }
    }
  }

  // Every file of this level has had its turn: what was listed of them is not held through the
  // sub-folders' runs and the rebuilding of the index.
  void ReleaseFileLists() {
    // Assigned fresh containers: emptying one would keep its storage.
    for (TLevelLists& lists : lists_) {
      lists.files = TNameList();
      lists.facts = TListedFacts();
      lists.withFacts = false;
    }
    fileNames_ = TNameList();
    caseVariants_ = decltype(caseVariants_)();
    copiedHere_ = decltype(copiedHere_)();
  }

  // The names of this level that differ from another only in case, by their folded form. Usually
  // none, so the check per copy costs nothing.
  void FindCaseVariants() {
    caseVariants_.clear();
    copiedHere_.assign(rule_.Locations.size(), {});
    std::unordered_map<std::string, const std::string*> first;
    for (const auto& name : fileNames_) {
      const auto [at, added] = first.try_emplace(LowerCase(name), &name);
      if (added || *at->second == name) continue;
      auto& spellings = caseVariants_[at->first];
      if (spellings.empty()) spellings.push_back(*at->second);
      spellings.push_back(name);
    }
  }

  bool HoldsName(std::size_t i, const std::string& name) const {
    if (copiedHere_[i].contains(name)) return true;
    return std::any_of(lists_[i].files.begin(), lists_[i].files.end(),
                       [&](const std::string& entry) { return ExtFileName(entry) == name; });
  }

  // Two names that differ only in case cannot both live where the storage ignores case (FAT and
  // exFAT drives, many shares and Windows FTP servers): copying the second would overwrite the
  // first. There the second is left out, with a warning naming both.
  bool CaseClash(std::size_t i, const std::string& name) {
    if (caseVariants_.empty()) return false;
    const auto group = caseVariants_.find(LowerCase(name));
    if (group == caseVariants_.end() || HoldsName(i, name)) return false;
    TSyncFolder& target = Location(i);
    for (const std::string& other : group->second) {
      if (other == name || !HoldsName(i, other)) continue;
      // A copy still waiting for its rename is not there yet to be found under another spelling.
      if (copiedHere_[i].contains(other)) ApplyPendingCopies(service_);
      if (!TLocationAccess::NameResolves(target, name)) return false;  // this storage tells the two apart
      service_.CountFailed();
      Log("Names differ only in case",
          Format("\"%S\" was not copied to \"%S\": that location already holds \"%S\" and does not tell apart names "
                 "that differ only in case.",
                 {name, target.GetLocation(), other}),
          TLogMode::Warning);
      return true;
    }
    return false;
  }

  // A file that exists only at its source needs no hash to be compared: the copy to every other
  // (local) location hashes the bytes it moves, so the file is read once. Reads the facts of the
  // other locations for the copy step. (With the hash log on, every hash is read as it is logged.)
  bool HashedWhileCopying(std::size_t source, const std::string& name,
                          std::vector<std::optional<TFileResult>>& facts) {
    if (dryRun_ || service_.Settings().LogsHash || !service_.HashCache() || !service_.PendingCopies()) return false;
    if (Location(source).FolderType == TFolderType::FTP) return false;
    for (std::size_t i = 0; i < facts.size(); ++i) {
      if (i == source) continue;
      TSyncFolder& other = Location(i);
      if (other.FolderType == TFolderType::FTP || other.LocationMode == TLocationMode::OnlyReadFrom) return false;
      if (!facts[i]) facts[i] = TLocationAccess::GetFileInformation(other, name);
      if (facts[i]->FileDoesExist || (!TLocationAccess::Accessibile(other) && !lists_[i].planned)) return false;
    }
    // One the program may not read is hashed now, to be reported as a hash failure as always.
    // (Asked last: most files exist elsewhere too, and a run over them should not pay for it.)
    return ::faccessat(AT_FDCWD, facts[source]->FilePath.c_str(), R_OK, AT_EACCESS) == 0;
  }

  // Whether `name` may meet at location `i` a spelling that differs only in case (see CaseClash).
  bool MayClash(std::size_t i, const std::string& name) const {
    return !caseVariants_.empty() && caseVariants_.contains(LowerCase(name)) && !HoldsName(i, name);
  }

  // Whether a target's copy that changed since the scan is the newest copy already: the same
  // folder reached twice in the rule, where the copy to the first made it so. Its time can differ
  // (a server keeps whole seconds), so unless the time matches its content is compared.
  bool AlreadyTheNewest(TSyncFolder& target, TFileResult& now, const TFileResult& best) {
    if (!now.FileDoesExist || now.Size != best.Size) return false;
    if (now.ModifiedMs && now.ModifiedMs == best.ModifiedMs) return true;
    if (best.MD5Hash.empty()) return false;
    try {
      TLocationAccess::LoadFileHash(target, service_, now, false);
    } catch (const std::exception&) {
      return false;
    }
    return now.MD5Hash == best.MD5Hash;
  }

  // Copies the plan's newest copy over location `copy.Target`'s, unless that changed since the
  // scan; a copy that both sides changed keeps the older one in the trash first.
  void CopyTo(const TNamePlan& plan, const TPlannedCopy& copy) {
    const std::size_t i = copy.Target, source = plan.Source;
    const std::string& name = plan.Name;
    const TFileResult& best = plan.Best;
    const TFileResult& info = copy.Found;
    TSyncFolder& target = Location(i);
    const std::string targetPath = target.GetLocation() + name;
    CallHook(RunHooks().BeforeReplace, targetPath);
    // The target as the copy will expect to find it when it is renamed into place.
    TFileResult expected;
    if (target.LocationMode != TLocationMode::OnlyReadFrom) {
      expected = TLocationAccess::GetFileInformation(target, name);
      if (FactsDiffer(info, expected)) {
        if (!AlreadyTheNewest(target, expected, best)) ChangedDuringRun(targetPath);
        return Unsettle(i, targetPath);
      }
    }
    // Both changed: the older is kept. A copy that waits for its rename moves it to the trash only
    // then, so a copy that fails on the way leaves it where it is.
    const bool keepOlder = target.LocationMode != TLocationMode::OnlyReadFrom && BothChanged(i, info, source, best);
    const bool keepAtRename = keepOlder && target.FolderType != TFolderType::FTP && service_.PendingCopies();
    if (keepOlder && !keepAtRename) {
      if (!KeepOlderVersion(target, best, info)) return Unsettle(i, targetPath);
      expected = TFileResult();  // moved to the trash
      expected.FilePath = targetPath;
    }
    try {
      const TItemResult copied =
          TLocationAccess::CopyFileTo(Location(source), service_, name, target, {TCopyFlag::ReuseCache});
      TPendingCopies* pending = service_.PendingCopies();
      if (TPendingCopy* waiting = copied == TItemResult::Done && pending ? pending->LastFor(targetPath) : nullptr) {
        // Counted and recorded when it is renamed into place.
        waiting->Source = best.FilePath;
        waiting->Location = i;
        waiting->Expected = std::move(expected);
        waiting->SourceSize = best.Size;
        waiting->SourceModifiedMs = best.ModifiedMs;
        waiting->TrashTargetFirst = keepAtRename;
        if (!caseVariants_.empty()) copiedHere_[i].insert(name);
        return;
      }
      if (copied == TItemResult::Done) {
        Record(TApplied::Kind::Copied, i, targetPath);
        if (!caseVariants_.empty()) copiedHere_[i].insert(name);
        if (recordBuilder) {
          const TFileResult landed = TLocationAccess::GetFileInformation(target, name);
          if (landed.FileDoesExist)
            recordBuilder->Written(i, landed);
          else
            Unsettle(i, targetPath);
        }
      } else {
        Unsettle(i, targetPath);
      }
      Count(copied, &TRunHost::CountCopied);
    } catch (const std::exception&) {
      Unsettle(i, targetPath);
      service_.CountFailed();
      Log("File Copy Failed!",
          Format("Failed file copy from \"%S\", to \"%S\".", {best.FilePath, target.GetLocation() + name}),
          TLogMode::Warning);
    }
  }

  Outcome DeleteFolders(TDeletionPlan& plan) {
    Status([](TCurrentStatus& s) { s.StatusName = "Copying directories"; });
    folderNames_ = std::move(plan.Staying);
    if (ApplyDeletions(plan, true) == Outcome::Stopped) return Outcome::Stopped;
    if (top_) Status([&](TCurrentStatus& s) { s.TotalFolders = static_cast<std::int32_t>(folderNames_.size()); });
    return Outcome::Done;
  }

  TSyncFolder SubLocation(const TSyncFolder& parent, const std::string& name, const TSubIndexMap& groups) {
    TSyncItem holder;
    if (parent.FolderType == TFolderType::FTP) {
      // The parent's address one folder down; its text is not taken apart again.
      holder.AddLocation({});
      holder.Locations.front().SetFtpAddress(
          parent.FtpAddress().WithPath(IncludeTrailingPathDelimiter(parent.ExtractPath() + name)));
    } else {
      holder.AddLocation(IncludeTrailingPathDelimiter(parent.Location + name), parent.FolderType, {});
    }
    TSyncFolder sub = std::move(holder.Locations.front());
    sub.FTP = parent.FTP;
    sub.TopLocation = parent.TopLocation.empty() ? parent.Location : parent.TopLocation;
    sub.LastSyncRecord = parent.LastSyncRecord;
    sub.LocationMode = parent.LocationMode;
    sub.HeldOffline = parent.HeldOffline;
    sub.Unreachable = parent.Unreachable;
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
        if (TLocationAccess::IsLink(location, name)) return true;
      } catch (const std::exception&) {
        // Unreadable here: the folder's own run reports it.
      }
    }
    return false;
  }

  Outcome SyncSubFolders() {
    std::vector<TSubIndexMap> groups;
    groups.reserve(rule_.Locations.size());
    for (const auto& location : rule_.Locations) groups.push_back(GroupBySubFolder(location));
    std::vector<bool> planned(lists_.size());
    for (std::size_t i = 0; i < lists_.size(); ++i) planned[i] = lists_[i].planned;
    const std::vector<bool>* outer = plannedAbove;
    const std::vector<bool>* outerListed = listedAbove;
    plannedAbove = &planned;
    std::vector<bool> listedHere(lists_.size());
    listedAbove = &listedHere;
    struct TRestore {
      const std::vector<bool>* outer;
      const std::vector<bool>* outerListed;
      ~TRestore() {
        plannedAbove = outer;
        listedAbove = outerListed;
      }
    } restore{outer, outerListed};
    std::vector<std::unordered_set<std::string_view>> listedFolders(lists_.size());
    for (std::size_t i = 0; i < lists_.size(); ++i)
      for (const auto& entry : lists_[i].folders) listedFolders[i].insert(FolderNameOf(entry));
    for (std::size_t position = 0; position < folderNames_.size(); ++position) {
      const std::string& name = folderNames_[position];
      if (StopRequested()) return Outcome::Stopped;
      if (name.empty()) break;
      if (top_)
        Status([&](TCurrentStatus& s) {
          s.CurrentFolder = static_cast<std::int32_t>(position + 1);
          s.FolderName = name;
        });
      if (clashes_.contains(name)) continue;
      if (IsLinkSomewhere(name)) {
        Log("Skipped folder",
            Format("\"%S\" is a symbolic link at one location and a folder at another. It is not synchronised, so "
                   "nothing is written or deleted through the link.",
                   {name}),
            TLogMode::Warning);
        continue;
      }
      for (std::size_t i = 0; i < lists_.size(); ++i) listedHere[i] = listedFolders[i].contains(name);
      TSyncItem sub;
      for (std::size_t i = 0; i < rule_.Locations.size(); ++i)
        sub.Locations.push_back(SubLocation(Location(i), name, groups[i]));
      sub.DeletionDisabled = rule_.DeletionDisabled;
      sub.SyncOnDeviceDisconnect = rule_.SyncOnDeviceDisconnect;
      sub.ExeptFileNames = rule_.ExeptFileNames;
      sub.ExeptFolderNames = rule_.ExeptFolderNames;
      sub.ExeptFileExt = rule_.ExeptFileExt;
      sub.IsRecursed = true;
      sub.LastScanMs = rule_.LastScanMs;
      sub.LastSyncDateTime = rule_.LastSyncDateTime;
      if (TRuleRun(service_).Syncronise(sub) == TRunResult::Failed) subFailed_ = true;
      if (runTally && runTally->held) return Outcome::Failed;
    }
    return Outcome::Done;
  }

  void Complete() {
    if (dryRun_) {
      Plan("Preview complete", "Nothing was changed; the file map and the sync date are as they were.");
      return;
    }
    Status([](TCurrentStatus& s) { s.StatusName = "Updating File Map"; });
    // Every file has been met: the remembered hashes are written now and their memory given
    // back, so they are not held beside the old and the new index. A failed sub-folder did not
    // meet its files, so theirs stay.
    if (THashCache* cache = service_.HashCache()) cache->SaveAndRelease(subFailed_);
    const bool indexStands = IndexStands();
    std::vector<bool> rebuildFailed(rule_.Locations.size());
    for (std::size_t i = 0; i < rule_.Locations.size(); ++i) {
      TSyncFolder& location = Location(i);
      bool cleared = false;
      if (!indexStands) {
        if (TLocationAccess::Accessibile(location)) {
          // A rebuild whose listing failed would forget what it could not read: the index the
          // run began with stays, brought up to what the run did.
          // Moved aside, not copied: a big index is not held three times while it is rebuilt.
          TSyncFolder before;
          before.LastSyncLoaded = location.LastSyncLoaded;
          before.LastSyncSubFile = std::exchange(location.LastSyncSubFile, {});
          before.LastSyncSubDirectory = std::exchange(location.LastSyncSubDirectory, {});
          bool rebuilt = false;
          try {
            rebuilt = TLocationAccess::InitiateSync(location, service_, rule_.ExeptFileNames, rule_.ExeptFolderNames);
          } catch (const std::exception& error) {
            Log("Cannot list folder", error.what(), TLogMode::Warning);
          }
          // A location that is not there (read-only and missing) keeps its index as it was.
          if (rebuilt && !location.LastSyncLoaded) {
            location.LastSyncSubFile = std::move(before.LastSyncSubFile);
            location.LastSyncSubDirectory = std::move(before.LastSyncSubDirectory);
          }
          if (!rebuilt) {
            listingFailed_[i] = rebuildFailed[i] = true;
            location.LastSyncLoaded = before.LastSyncLoaded;
            location.LastSyncSubFile = std::move(before.LastSyncSubFile);
            location.LastSyncSubDirectory = std::move(before.LastSyncSubDirectory);
            location.LastSyncFiles.clear();
            location.LastSyncDirectories.clear();
            location.LoadItemsFromTree();
          }
        } else if (rule_.ClearIndexOnDisconnect) {
          location.ClearLocationCache();
          cleared = true;
        }
      }
      if (recordBuilder && !cleared) {
        const std::vector<std::uint64_t> indexed = IndexedKeys(location);
        location.LastSyncRecord = recordBuilder->RecordFor(i, location.LastSyncRecord.get(), true, &indexed);
      }
      if (listingFailed_[i])
        Log("Listing error in file map",
            "While syncing the file map, a directory listing error occured. It is reccomended to clear the file map "
            "from the sync rule to prevent data loss.",
            TLogMode::Error);
      TLocationAccess::FinaliseUpdate(location);
    }
    if (appliedActions && std::find(rebuildFailed.begin(), rebuildFailed.end(), true) != rebuildFailed.end())
      FollowAppliedActions(rule_, *appliedActions, service_, &rebuildFailed);
    rule_.UpdateLastDate(service_.GetTime());
    rule_.LastScanMs = scanStartMs_;
    // The date last: a run whose indexes could not be written must not look completed. (Its
    // status line stays "Writing File Map to disk"; the date is one short write.)
    Status([](TCurrentStatus& s) { s.StatusName = "Writing File Map to disk"; });
    indexWritten_ = true;  // from here on the rebuilt index is the one to keep, even if writing fails
    TRuleStore(service_).SaveLocations(rule_);
    TRuleStore(service_).SaveLastSync(rule_);
    // A run that left anything undone does not call itself a success.
    const std::int64_t failed = runTally ? runTally->failed : 0;
    if (failed > 0 || subFailed_ || std::find(listingFailed_.begin(), listingFailed_.end(), true) != listingFailed_.end())
      Log("Sync finished with errors",
          Format("\"%S\" was synced, but %D items could not be. The entries above say which; the next sync tries "
                 "them again.",
                 {rule_.Name, std::max<std::int64_t>(failed, 1)}),
          TLogMode::Warning);
    else
      Log("Sync Success!",
          Format("We successfully synced \"%S\", with a total of %D locations.", {rule_.Name, rule_.LocationCount()}),
          TLogMode::Success);
  }

  void Fail() {
    result_ = TRunResult::Failed;
    if (dryRun_) {
      Log(Format("Could not sync \"%S\"", {rule_.Name}), "The preview stops here.", TLogMode::Error);
      return;
    }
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
  TRunHost& service_;
  const bool top_;
  std::vector<TLevelLists> lists_;
  // Per location: a listing of this run failed there (at the top: also while checking that the
  // location is there, and while its index was rebuilt).
  std::vector<bool> listingFailed_ = std::vector<bool>(rule_.Locations.size());
  int accessible_ = 0;
  int readable_ = 0;
  int writeable_ = 0;
  TNameList fileNames_;
  TNameList folderNames_;
  const bool hasFtp_;
  TRunResult result_ = TRunResult::NotRun;
  bool subFailed_ = false;
  std::int64_t scanStartMs_ = 0;
  bool indexWritten_ = false;
  const bool dryRun_ = service_.DryRun();
  const bool massDeletionAllowed_ = rule_.MassDeletionAllowed;
  const std::vector<bool> plannedAbove_ = top_ || !plannedAbove ? std::vector<bool>() : *plannedAbove;
  const std::vector<bool> listedAbove_ = top_ || !listedAbove ? std::vector<bool>() : *listedAbove;
  // Each location's index as a set, built when first asked for.
  using TIndexSets = std::vector<std::optional<std::unordered_set<std::string>>>;
  TIndexSets fileIndex_ = TIndexSets(rule_.Locations.size());
  TIndexSets folderIndex_ = TIndexSets(rule_.Locations.size());
  std::unordered_map<std::string, std::vector<std::string>> caseVariants_;  // folded name -> spellings
  std::vector<std::unordered_set<std::string>> copiedHere_;                 // per location, this level
  // The facts of the files to be deleted as the plan read them, by path.
  std::unordered_map<std::string, TFileResult> seenForDeletion_;
  // Names that are a file at one location and a folder at another: left alone this run.
  TNameSet clashes_;
};

// At the end of a top-level run, however it ends: each written file system is flushed once more,
// for the renames and deletions since the last batch of copies (flushing file by file would cost
// minutes on big trees); and the "held offline" and "unreachable" marks of this run are dropped.
class TRunEnd {
public:
  TRunEnd(TSyncItem& rule, bool topLevel) : rule_(rule), topLevel_(topLevel) {}
  ~TRunEnd() {
    if (!topLevel_) return;
    for (auto& location : rule_.Locations) {
      if (location.FolderType != TFolderType::FTP && location.LocationMode != TLocationMode::OnlyReadFrom &&
          !location.HeldOffline && !location.Unreachable && !location.Location.empty())
        platform::FlushFileSystem(location.Location);
      location.HeldOffline = false;
      location.Unreachable = false;
      // The handler reports to this run's host, which ends with it.
      if (location.FTP) location.FTP->Client.SetProgressHandler(nullptr);
    }
  }

private:
  TSyncItem& rule_;
  const bool topLevel_;
};

// The rule's remembered hashes for one top-level run: loaded at its start, written at its end.
// Only a completed run saw every file, so only it drops the entries of files it did not meet;
// a failed, stopped or broken run keeps them for the next run. A preview writes nothing.
class TRunHashCache {
public:
  TRunHashCache(TSyncItem& rule, TRunHost& service)
      : service_(service), cache_(CacheFile(rule, service)), writes_(!service.DryRun()) {
    std::error_code ignored;
    // The paths of the user's files: other users may not look in.
    if (writes_ && fs::create_directories(service.HashCacheFolder(), ignored))
      fs::permissions(service.HashCacheFolder(), fs::perms::owner_all, fs::perm_options::replace, ignored);
    cache_.Load();
    service_.SetHashCache(&cache_);
  }
  ~TRunHashCache() {
    service_.SetHashCache(nullptr);
    if (writes_) cache_.Save(!completed_);
  }
  void Finished(TRunResult result) { completed_ = result == TRunResult::Completed; }

private:
  // A rule without an identifier gets one when the run saves its index; naming the cache by it
  // now keeps the next run from starting with an empty cache under the new name.
  static std::string CacheFile(TSyncItem& rule, TRunHost& service) {
    if (!service.DryRun()) TRuleStore(service).GetIdentifier(rule);
    return service.HashCacheFile(rule);
  }

  TRunHost& service_;
  THashCache cache_;
  const bool writes_;
  bool completed_ = false;
};

}  // namespace

TRunResult TRuleRun::Syncronise(TSyncItem& rule) {
  TRunEnd end(rule, !rule.IsRecursed);
  if (rule.IsRecursed) {
    TLevelRun run(rule, host_);
    run.Run();
    return run.Result();
  }
  TSteadyHost service(host_);
  TRunHashCache hashes(rule, service);
  TScanPool pool;
  scanPool = &pool;
  struct TPoolEnd {
    ~TPoolEnd() { scanPool = nullptr; }
  } poolEnd;
  // Copies wait for a flush of their file system before they are renamed into place; whatever
  // is still waiting when the run ends, however it ends, is applied here or removed.
  TPendingCopies pending;
  struct TPublish {
    TRunHost& service;
    ~TPublish() { service.SetPendingCopies(nullptr); }
  } publish{service};
  if (!service.DryRun()) service.SetPendingCopies(&pending);
  TLevelRun run(rule, service);
  // Whatever a stopped, failed or broken run did is in the index before it ends; otherwise a
  // name it deleted everywhere would read as "deleted" again and take a new file with it.
  std::vector<TApplied> applied;
  appliedActions = &applied;
  TIndexCheck check;
  check.verified.resize(rule.Locations.size());
  indexCheck = &check;
  TRecordBuilder records;
  TRunTally tally;
  tally.rule = &rule;
  for (const TSyncFolder& location : rule.Locations) {
    records.roots.push_back(IncludeTrailingPathDelimiter(location.GetLocation()));
    tally.indexed.push_back(location.LastSyncLoaded ? static_cast<std::int64_t>(location.LastSyncSubFile.size()) : 0);
  }
  records.seen.resize(rule.Locations.size());
  records.written.resize(rule.Locations.size());
  tally.deleted.resize(rule.Locations.size());
  if (!service.DryRun()) recordBuilder = &records;
  runTally = &tally;
  struct TCheckEnd {
    ~TCheckEnd() {
      indexCheck = nullptr;
      recordBuilder = nullptr;
      runTally = nullptr;
    }
  } checkEnd;
  try {
    run.Run();
    ApplyPendingCopies(service);
  } catch (...) {
    try {
      ApplyPendingCopies(service);
    } catch (const std::exception&) {
      // The error that ended the run is the one to report; what still waits is removed.
    }
    appliedActions = nullptr;
    if (!run.IndexWritten()) {
      try {
        FollowAppliedActions(rule, applied, service);
      } catch (const std::exception&) {
        // The error that ended the run is the one to report.
      }
    }
    throw;
  }
  appliedActions = nullptr;
  if (!run.IndexWritten()) FollowAppliedActions(rule, applied, service);
  hashes.Finished(run.Result());
  return run.Result();
}

}  // namespace orvel
