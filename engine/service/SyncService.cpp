/*
 * Holds a sync program's settings, rules, in-memory log, run status, clock and cache folders, and
 * guards all of that state with one mutex, `lock_`. Most setters change state under `lock_` and
 * then call `changes_.Notify()` after releasing it, so watchers are woken only once the change is
 * visible. Settings go to and from an INI file, while rules are loaded and saved one subfolder
 * each through `TRuleStore`. The checked rule operations also hold `ruleChange_` and refuse to act
 * while a sync is in progress; `SetSyncInProgress(true)` takes the same lock, so a run cannot
 * begin halfway through an edit. Listener and handler callbacks are copied under `lock_` and
 * called after it is released.
 */
#include "engine/service/SyncService.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "engine/location/HashCache.h"
#include "engine/location/LocationAccess.h"
#include "engine/store/RuleStore.h"
#include "engine/time/NetworkTime.h"
#include "platform/SystemClock.h"
#include "util/Format.h"
#include "util/Ini.h"
#include "util/Paths.h"

namespace fs = std::filesystem;

namespace orvel {
namespace {

// The download cache belongs with the user's other caches ($XDG_CACHE_HOME).
std::string DefaultCacheFolder() {
  // The variable is used only when it is set and holds an absolute path starting with '/'. A
  // relative value such as "tmp/cache" is ignored and the cache goes under the expanded profile
  // folder plus "/.cache".
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const std::string base = cache && *cache == '/' ? std::string(cache) : ExpandPath("%USERPROFILE%") + "/.cache";
  return IncludeTrailingPathDelimiter(base) + "Velmor Software/Sync Service/Cache";
}

// At every local or network location whose folder is there, drops the index entries of the files
// and folders missing there now, so that the next run copies them back from the other locations
// rather than taking them as deleted. Returns the number of files dropped. A server location is
// left as it is: it would take a connection, and a run reaches it anyway.
std::int64_t DropMissingFromIndex(TSyncItem& rule) {
  std::int64_t dropped = 0;
  // The hold names where the deletions would have been made, not where the files went missing;
  // every location is looked at, and only what is missing there is dropped there.
  for (TSyncFolder& location : rule.Locations) {
    if (location.FolderType == TFolderType::FTP || !location.LastSyncLoaded) continue;
    // A folder that is gone as a whole went with its drive: the run holds such a location offline.
    if (!TLocationAccess::LocationExists(location)) continue;
    // Index entries are full paths under this root, which ends with a delimiter. With root
    // "/data/a/", the entry "/data/a/x/y.txt" gives "x/y.txt". An entry outside the root gives an
    // empty name, and such entries are always kept.
    const std::string root = IncludeTrailingPathDelimiter(location.GetLocation());
    // Keys of the dropped files are gathered here so that the record can be filtered in one pass
    // afterwards.
    std::vector<std::uint64_t> droppedKeys;
    const auto relative = [&](const std::string& entry) {
      return entry.starts_with(root) ? entry.substr(root.size()) : std::string();
    };
    // A file entry is dropped only when the location reports that the file does not exist. Only
    // file entries add to the returned count.
    std::erase_if(location.LastSyncSubFile, [&](const std::string& entry) {
      const std::string name = relative(entry);
      if (name.empty() || TLocationAccess::GetFileInformation(location, name).FileDoesExist) return false;
      droppedKeys.push_back(TFactsRecord::Key(name));
      ++dropped;
      return true;
    });
    // A folder entry is dropped when listing it as a folder yields no value. Folder entries are
    // not counted in the result.
    std::erase_if(location.LastSyncSubDirectory, [&](const std::string& entry) {
      const std::string name = relative(entry);
      if (name.empty()) return false;
      try {
        return !TLocationAccess::ListEntries(location, name.ends_with('/') ? name : name + "/").has_value();
      } catch (const std::system_error&) {
        return false;  // not reachable as a folder (a link now): left for the run to judge
      }
    });
    // Sorting lets each record entry be tested with `binary_search`. Because the record is a
    // pointer to const, a filtered copy replaces it; any holder of the old pointer keeps the
    // unfiltered record.
    if (location.LastSyncRecord && !droppedKeys.empty()) {
      std::sort(droppedKeys.begin(), droppedKeys.end());
      TFactsRecord::TEntries kept;
      for (const auto& entry : location.LastSyncRecord->Entries())
        if (!std::binary_search(droppedKeys.begin(), droppedKeys.end(), entry.first)) kept.push_back(entry);
      location.LastSyncRecord = std::make_shared<const TFactsRecord>(std::move(kept));
    }
    // The flat lists are emptied first, so `LoadItemsFromTree` starts from empty lists rather than
    // adding to the entries that were just pruned.
    location.LastSyncFiles.clear();
    location.LastSyncDirectories.clear();
    location.LoadItemsFromTree();
  }
  return dropped;
}

}  // namespace

// An empty `Folders` makes both folders fall back to their defaults.
TSyncService::TSyncService() : TSyncService(Folders{}) {}

TSyncService::TSyncService(const Folders& folders) {
  // `localFolder_` keeps a trailing delimiter because file names are appended to it directly.
  // `localCache_` has the delimiter stripped because later code appends "/..." itself.
  localFolder_ = folders.LocalFolder.empty() ? GetUserAppDataFolder("Sync Service", 1, true)
                                             : IncludeTrailingPathDelimiter(folders.LocalFolder);
  localCache_ = ExcludeTrailingPathDelimiter(folders.LocalCache.empty() ? DefaultCacheFolder() : folders.LocalCache);
  // The `create_directories` overload without an error code throws on failure, so the service is
  // not constructed without its folders.
  fs::create_directories(localFolder_);
  MakeCacheFolder();
  // History starts in the default folder; `SetHistoryFolder` can move it or turn it off.
  history_ = std::make_unique<TLogHistory>(TLogHistory::DefaultFolder());
}

// Because `ConfirmResult` is a watched property, this also notifies, so anything waiting on a
// confirmation sees Canceled.
TSyncService::~TSyncService() { SetConfirmResult(TConfirmType::Canceled); }

// ---- settings -------------------------------------------------------------------------------

#define ORVEL_LOCKED_GETTER(Type, Name, field) \
  Type TSyncService::Name() const {            \
    std::lock_guard guard(lock_);              \
    return field;                              \
  }
// The generated setters store the value unchecked. Settings that need a range check have
// hand-written setters further down, paired with the getter-only lines.
#define ORVEL_LOCKED_SETTER(Type, Name, field) \
  void TSyncService::Set##Name(Type value) {   \
    std::lock_guard guard(lock_);              \
    field = value;                             \
  }
#define ORVEL_LOCKED_PROPERTY(Type, Name, field) \
  ORVEL_LOCKED_GETTER(Type, Name, field)         \
  ORVEL_LOCKED_SETTER(Type, Name, field)
// State a watcher shows: a change wakes it.
#define ORVEL_WATCHED_PROPERTY(Type, Name, field) \
  ORVEL_LOCKED_GETTER(Type, Name, field)          \
  void TSyncService::Set##Name(Type value) {      \
    {                                             \
      std::lock_guard guard(lock_);               \
      field = value;                              \
    }                                             \
    changes_.Notify();                            \
  }

ORVEL_LOCKED_GETTER(int, MilisecondSync, milisecondSync_)
ORVEL_LOCKED_GETTER(std::int64_t, MaxHashSize, maxHashSize_)
ORVEL_LOCKED_GETTER(std::int64_t, MaxServerHashSize, maxServerHashSize_)
ORVEL_LOCKED_GETTER(std::int64_t, MaxLogSize, maxLogSize_)
ORVEL_LOCKED_GETTER(int, MassDeleteShare, massDeleteShare_)
ORVEL_LOCKED_PROPERTY(bool, AllowMassDelete, allowMassDelete_)
ORVEL_LOCKED_PROPERTY(bool, DryRun, dryRun_)
ORVEL_LOCKED_PROPERTY(bool, SuccessNotifications, successNotify_)
ORVEL_LOCKED_PROPERTY(bool, FailNotifications, failNotify_)
ORVEL_LOCKED_PROPERTY(bool, ConfirmNotifications, confNotify_)
ORVEL_LOCKED_PROPERTY(bool, LogsHash, hashLogs_)
ORVEL_LOCKED_PROPERTY(TDeleteMode, DeleteMode, deleteMode_)
ORVEL_LOCKED_PROPERTY(bool, DisableDeletion, disableDeletion_)
ORVEL_WATCHED_PROPERTY(int, CurrentQueued, currentQueued_)

// Outside a run (which hands its locations the settings it began with) the settings can change
// on another thread at any time: each call reads them afresh into this thread's copy.
const TLocationSettings& TSyncService::Settings() const {
  // Each thread gets its own copy, so the returned reference is not overwritten by other threads.
  // The next call on the same thread does refresh it in place.
  thread_local TLocationSettings current;
  std::lock_guard guard(lock_);
  current = {hashLogs_, maxHashSize_, maxServerHashSize_, deleteMode_, localCache_};
  return current;
}
ORVEL_LOCKED_PROPERTY(TSyncMode, SyncMode, syncMode_)
ORVEL_WATCHED_PROPERTY(int, FailedItems, failedItems_)
ORVEL_WATCHED_PROPERTY(int, TotalItems, totalItems_)
ORVEL_WATCHED_PROPERTY(TDateTime, LastSync, lastSync_)
ORVEL_WATCHED_PROPERTY(TConfirmType, ConfirmResult, confirmed_)
ORVEL_LOCKED_GETTER(TDateTime, LastLog, lastLog_)
ORVEL_LOCKED_GETTER(std::uint64_t, LogSequence, logSequence_)
ORVEL_LOCKED_PROPERTY(bool, RewriteOnLoad, rewriteOnLoad_)
ORVEL_LOCKED_GETTER(bool, Paused, paused_)
ORVEL_LOCKED_GETTER(bool, HeldAtCheckPoint, heldAtCheckPoint_)
ORVEL_LOCKED_GETTER(std::string, LastRunRule, lastRunRule_)

void TSyncService::SetPaused(bool value) {
  {
    std::lock_guard guard(lock_);
    paused_ = value;
  }
  // Both notifications are sent after `lock_` is released: `pauseChanged_` wakes the threads
  // waiting on it, and `changes_` wakes the watchers.
  pauseChanged_.notify_all();
  changes_.Notify();
}

TRunOutcome TSyncService::LastRun() const {
  std::lock_guard guard(lock_);
  // A `Finished` of 0 means no run is recorded. The fallback takes the newest rule "Last Sync" and
  // assumes Completed, with the counts left at their defaults. For example, rules last synced at
  // times 5 and 9 give `Finished` 9. With no rules, or with none later than the default, the
  // default outcome is returned.
  if (lastRun_.Finished != 0) return lastRun_;
  // Kept nowhere else (an older settings file, or a process that ended without writing it): the
  // rules' own "Last Sync" still tells when a rule last ran.
  TRunOutcome newest;
  for (const TSyncItem& rule : rules_)
    if (rule.LastSyncDateTime > newest.Finished) {
      newest.Finished = rule.LastSyncDateTime;
      newest.Result = TRunResult::Completed;
    }
  return newest;
}

void TSyncService::AddFailedItem() {
  {
    std::lock_guard guard(lock_);
    ++failedItems_;
  }
  changes_.Notify();
}

void TSyncService::SetSyncInProgress(bool value) {
  // Only starting a sync has to wait for an edit under way; ending one does not race with the
  // checked rule operations.
  if (value) {
    std::lock_guard change(ruleChange_);  // waits for a rule operation under way
    syncInProgress_ = true;
  } else {
    syncInProgress_ = false;
  }
  changes_.Notify();
}

void TSyncService::SetMilisecondSync(int value) {
  std::lock_guard guard(lock_);
  // Values below 1000 are ignored silently, so 500 keeps the previous interval.
  if (value >= 1000) milisecondSync_ = value;
}

void TSyncService::SetMaxHashSize(std::int64_t value) {
  std::lock_guard guard(lock_);
  if (value >= 0) maxHashSize_ = value;
}

void TSyncService::SetMassDeleteShare(int value) {
  std::lock_guard guard(lock_);
  // Only 0 through 100 is accepted; 101 or -1 leaves the share unchanged.
  if (value >= 0 && value <= 100) massDeleteShare_ = value;
}

void TSyncService::SetMaxServerHashSize(std::int64_t value) {
  std::lock_guard guard(lock_);
  if (value >= 0) maxServerHashSize_ = value;
}

void TSyncService::SetMaxLogSize(std::int64_t value) {
  std::lock_guard guard(lock_);
  // Zero is accepted and turns the in-memory log off: `AddLog` then returns before storing
  // anything.
  if (value < 0) return;
  maxLogSize_ = value;  // the log is cut to size when the next entry is added
}

void TSyncService::LoadSettings() {
  TIniFile ini(GetSettingsFile());
  // A file that cannot be loaded throws before any setting changes. Each read below passes the
  // current value as its default, so a missing key keeps the current setting. The values also go
  // through the setters, so a stored "Milisecond Sync=500" is dropped by the range check.
  if (!ini.LoadError().empty()) throw std::runtime_error(ini.LoadError());
  SetMilisecondSync(ini.ReadInteger("Syncronisation", "Milisecond Sync", MilisecondSync()));
  // Full 64-bit values: a limit of 2 GiB or more must survive a restart. Older files hold
  // 32-bit numbers, which read back the same.
  SetMaxHashSize(ini.ReadInt64("File Settings", "Max Hash Size", MaxHashSize()));
  SetMaxServerHashSize(ini.ReadInt64("File Settings", "Max Server Hash Size", MaxServerHashSize()));
  // An ordinal with no matching mode falls back to the current mode.
  SetDeleteMode(EnumFromOrdinal(ini.ReadInteger("File Settings", "Delete Mode", Ordinal(DeleteMode())), DeleteMode()));
  SetMassDeleteShare(ini.ReadInteger("File Settings", "Mass Delete Share", MassDeleteShare()));
  SetDisableDeletion(ini.ReadBool("File Settings", "Disable Deletion", DisableDeletion()));
  SetSuccessNotifications(ini.ReadBool("Notifications", "Success", SuccessNotifications()));
  SetFailNotifications(ini.ReadBool("Notifications", "Failure", FailNotifications()));
  SetConfirmNotifications(ini.ReadBool("Notifications", "Confirmation", ConfirmNotifications()));
  SetLogsHash(ini.ReadBool("Logging", "Hashing", LogsHash()));
  if (ini.ValueExists("Last Run", "Finished")) {
    TRunOutcome last;
    last.Finished = ini.ReadDateTime("Last Run", "Finished", 0);
    const int result = ini.ReadInteger("Last Run", "Result", 0);
    // A stored result outside 0 through the ordinal of Error becomes NotRun, and the check below
    // then refuses to adopt the section.
    last.Result = result >= 0 && result <= Ordinal(TRunResult::Error) ? static_cast<TRunResult>(result) : TRunResult::NotRun;
    last.Copied = ini.ReadInteger("Last Run", "Copied", 0);
    last.Deleted = ini.ReadInteger("Last Run", "Deleted", 0);
    last.Failed = ini.ReadInteger("Last Run", "Failed", 0);
    std::lock_guard guard(lock_);
    // Only a complete record replaces `lastRun_`, and the rule name is read only when it does.
    if (last.Finished != 0 && last.Result != TRunResult::NotRun) {
      lastRun_ = last;
      lastRunRule_ = ini.ReadString("Last Run", "Rule", "");
    }
  }
}

void TSyncService::WriteSettings() {
  TIniFile ini(GetSettingsFile());
  ini.WriteInteger("Syncronisation", "Milisecond Sync", MilisecondSync());
  ini.WriteInt64("File Settings", "Max Hash Size", MaxHashSize());
  ini.WriteInt64("File Settings", "Max Server Hash Size", MaxServerHashSize());
  ini.WriteInteger("File Settings", "Delete Mode", Ordinal(DeleteMode()));
  ini.WriteInteger("File Settings", "Mass Delete Share", MassDeleteShare());
  ini.WriteBool("File Settings", "Disable Deletion", DisableDeletion());
  ini.WriteBool("Notifications", "Success", SuccessNotifications());
  ini.WriteBool("Notifications", "Failure", FailNotifications());
  ini.WriteBool("Notifications", "Confirmation", ConfirmNotifications());
  ini.WriteBool("Logging", "Hashing", LogsHash());
  TRunOutcome last;
  std::string lastRule;
  {
    // The outcome and its rule name are copied together under `lock_`, so the section is written
    // from one consistent pair.
    std::lock_guard guard(lock_);
    last = lastRun_;
    lastRule = lastRunRule_;
  }
  // The "Last Run" section is written only when a run is recorded; otherwise no keys are written
  // for it here.
  if (last.Finished != 0) {
    ini.WriteDateTime("Last Run", "Finished", last.Finished);
    ini.WriteInteger("Last Run", "Result", Ordinal(last.Result));
    ini.WriteString("Last Run", "Rule", lastRule);
    ini.WriteInteger("Last Run", "Copied", last.Copied);
    ini.WriteInteger("Last Run", "Deleted", last.Deleted);
    ini.WriteInteger("Last Run", "Failed", last.Failed);
  }
  ini.UpdateFile();
}

// ---- log ------------------------------------------------------------------------------------

void TSyncService::AddLog(const std::string& title, const std::string& text, TLogMode mode) {
  // The entry is tagged with the rule running at the moment of the call.
  TLog entry;
  entry.Title = title;
  entry.Text = text;
  entry.Mode = mode;
  {
    std::lock_guard guard(lock_);
    entry.Rule = runningRule_;
  }
  AddLog(std::move(entry));
}

void TSyncService::AddLog(TLog entry) {
  // The date is always set here, so any date the caller put in the entry is replaced.
  entry.Date = GetTime();
  // The history keeps everything, also when the in-memory log is turned off; a history that
  // cannot be written costs only the history.
  if (history_) history_->Append(entry);
  std::function<void(const TLog&)> listener;
  {
    std::lock_guard guard(lock_);
    // With the in-memory log off, the entry gets no sequence number, watchers are not woken and
    // the listener is not called.
    if (maxLogSize_ == 0) return;
    lastLog_ = entry.Date;
    // Sequence numbers only grow and the newest entry sits at the front; `LogSince` depends on
    // both.
    entry.Sequence = ++logSequence_;
    log_.push_front(entry);
    // Trimming drops entries from the back, which are the oldest. With a maximum of 3 and four
    // entries held, the three newest remain.
    if (static_cast<std::int64_t>(log_.size()) > maxLogSize_) log_.resize(static_cast<std::size_t>(maxLogSize_));
    // The listener is copied so that it runs after `lock_` is released.
    listener = logListener_;
  }
  changes_.Notify();
  if (listener) listener(entry);
}

std::vector<TLog> TSyncService::HistoryBefore(TDateTime before, std::size_t count) const {
  // Once history is turned off (`history_` null), both queries return empty results.
  return history_ ? history_->Before(before, count) : std::vector<TLog>{};
}

std::string TSyncService::HistoryFolder() const { return history_ ? history_->Folder() : std::string(); }

void TSyncService::SetHistoryFolder(const std::string& folder) {
  // An empty folder turns history off, and later log entries then go to the in-memory log only.
  history_ = folder.empty() ? nullptr : std::make_unique<TLogHistory>(folder);
}

// Returns the entries numbered above `sequence`, newest first. With sequences 7, 6 and 5 held and
// `sequence` 5, the result is 7 and 6.
std::vector<TLog> TSyncService::LogSince(std::uint64_t sequence) const {
  std::lock_guard guard(lock_);
  std::vector<TLog> result;
  for (const TLog& entry : log_) {
    if (entry.Sequence <= sequence) break;  // newest first: the rest are older still
    result.push_back(entry);
  }
  return result;
}

std::vector<TLog> TSyncService::Log() const {
  std::lock_guard guard(lock_);
  return {log_.begin(), log_.end()};
}

void TSyncService::SetLog(std::vector<TLog> log) {
  {
    std::lock_guard guard(lock_);
    log_.assign(std::make_move_iterator(log.begin()), std::make_move_iterator(log.end()));
    // Numbered as if added oldest first, after everything a reader may have seen.
    for (auto it = log_.rbegin(); it != log_.rend(); ++it) it->Sequence = ++logSequence_;
  }
  changes_.Notify();
}

void TSyncService::ClearLogs() {
  {
    std::lock_guard guard(lock_);
    log_.clear();
  }
  changes_.Notify();
}

void TSyncService::SetLogListener(std::function<void(const TLog&)> listener) {
  std::lock_guard guard(lock_);
  logListener_ = std::move(listener);
}

// ---- time -----------------------------------------------------------------------------------

namespace {

// Only the time readings come from the supplied function; sleeping still uses the system clock, so
// waits take real time.
class TScriptedTimeClock : public TClock {
public:
  explicit TScriptedTimeClock(std::function<TDateTime()> source) : source_(std::move(source)) {}
  TDateTime Now() override { return source_(); }
  void Sleep(std::chrono::milliseconds duration) override { SystemTimeClock()->Sleep(duration); }

private:
  std::function<TDateTime()> source_;
};

}  // namespace

TDateTime TSyncService::GetTime() const { return Clock()->Now(); }

std::shared_ptr<TClock> TSyncService::Clock() const {
  std::lock_guard guard(lock_);
  // When no clock has been set, the system clock is used.
  return clock_ ? clock_ : SystemTimeClock();
}

void TSyncService::SetClock(std::shared_ptr<TClock> clock) {
  std::lock_guard guard(lock_);
  clock_ = std::move(clock);
}

void TSyncService::SyncTimeToNetwork() {
  platform::TRealSystemClock clock;
  orvel::SyncTimeToNetwork(clock);
}

void TSyncService::SetTimeSource(std::function<TDateTime()> source) {
  SetClock(std::make_shared<TScriptedTimeClock>(std::move(source)));
}

platform::TSecretStore& TSyncService::Secrets() {
  std::lock_guard guard(lock_);
  // The store is opened once, on first use, under `lock_`. The reference stays valid for as long
  // as `secrets_` holds the store.
  if (!secrets_) secrets_ = platform::OpenSecretStore(localFolder_ + "secrets.ini");
  return *secrets_;
}

// ---- recycling ------------------------------------------------------------------------------

void TSyncService::SetRecycleHandler(std::function<void(const std::function<void()>&)> handler) {
  std::lock_guard guard(lock_);
  recycleHandler_ = std::move(handler);
}

// The handler is given the work and decides how to run it. Without a handler, the work runs inline
// on the calling thread.
void TSyncService::RunRecycle(const std::function<void()>& work) {
  std::function<void(const std::function<void()>&)> handler;
  {
    std::lock_guard guard(lock_);
    handler = recycleHandler_;
  }
  if (handler)
    handler(work);
  else
    work();
}

void TSyncService::SetCopyProgressListener(std::function<void(std::int64_t)> listener) {
  std::lock_guard guard(lock_);
  copyProgress_ = std::move(listener);
}

void TSyncService::ReportCopyProgress(std::int64_t bytes) {
  // Checking for a pause before reporting lets a pause take effect between the pieces of a copy.
  PauseCheckPoint();  // between two pieces of a copy
  std::function<void(std::int64_t)> listener;
  {
    std::lock_guard guard(lock_);
    listener = copyProgress_;
  }
  if (listener) listener(bytes);
}

// ---- cache ----------------------------------------------------------------------------------

void TSyncService::ClearCache() {
  {
    std::lock_guard guard(lock_);
    cacheFiles_.clear();
  }
  // `remove_all` without an error code throws on failure, in which case the folder is not
  // recreated here.
  fs::remove_all(localCache_);
  MakeCacheFolder();
}

// Downloads of the user's FTP files pass through here: other users may not look in.
void TSyncService::MakeCacheFolder() {
  fs::create_directories(localCache_);
  // `replace` sets exactly the owner's read, write and execute bits and clears all group and other
  // bits.
  fs::permissions(localCache_, fs::perms::owner_all, fs::perm_options::replace);
}

std::string TSyncService::HashCacheFolder() const {
  // "Hashes" is a sibling of the cache folder: "/home/u/.cache/X/Cache" gives
  // "/home/u/.cache/X/Hashes". A cache path with no parent gives "./Hashes".
  const fs::path parent = fs::path(localCache_).parent_path();
  return ((parent.empty() ? fs::path(".") : parent) / "Hashes").string();
}

std::string TSyncService::HashCacheFile(const TSyncItem& rule) const {
  // The identifier names the file; the rule name is used only when there is no identifier.
  return THashCache::FileFor(HashCacheFolder(), rule.Identifier.empty() ? rule.Name : rule.Identifier);
}

void TSyncService::ClearFromCache(const std::string& fileName) {
  std::vector<std::string> files;
  {
    std::lock_guard guard(lock_);
    if (const auto found = cacheFiles_.find(fileName); found != cacheFiles_.end()) {
      // The file list is taken out of the map under `lock_`, and the files are deleted after the
      // lock is released, with errors ignored.
      files = std::move(found->second);
      cacheFiles_.erase(found);
    }
  }
  std::error_code ignored;
  for (const auto& file : files) fs::remove(file, ignored);
  // The "temp_" file is removed even when no cache files were noted for this name.
  fs::remove(localCache_ + "/temp_" + fileName, ignored);
}

void TSyncService::NoteCacheFile(const std::string& fileName, const std::string& cacheFile) {
  std::lock_guard guard(lock_);
  auto& files = cacheFiles_[fileName];
  // The same cache file noted twice is listed only once.
  if (std::find(files.begin(), files.end(), cacheFile) == files.end()) files.push_back(cacheFile);
}

// ---- rules ----------------------------------------------------------------------------------

void TSyncService::SetRules(std::vector<TSyncItem> rules) {
  {
    std::lock_guard guard(lock_);
    rules_.assign(std::make_move_iterator(rules.begin()), std::make_move_iterator(rules.end()));
    // `outcomes_` is kept parallel to `rules_`, one default outcome per rule, and indexes match
    // between the two.
    outcomes_.assign(rules_.size(), TRunOutcome{});
  }
  changes_.Notify();
}

void TSyncService::AddRule(const TSyncItem& rule) { AddRule(TSyncItem(rule)); }

void TSyncService::AddRule(TSyncItem&& rule) {
  {
    std::lock_guard guard(lock_);
    rules_.push_back(std::move(rule));
    outcomes_.emplace_back();
  }
  changes_.Notify();
}

void TSyncService::DeleteRule(int index) {
  // `DeleteRule` throws `out_of_range` for a bad index. The rule's stored files are deleted first;
  // if that throws, the rule stays in memory and its hash cache stays on disk.
  if (index < 0 || index >= RuleCount()) throw std::out_of_range("rule index " + std::to_string(index));
  TRuleStore(*this).Delete(rules_[static_cast<std::size_t>(index)]);
  std::error_code ignored;
  fs::remove(HashCacheFile(rules_[static_cast<std::size_t>(index)]), ignored);
  {
    std::lock_guard guard(lock_);
    rules_.erase(rules_.begin() + index);
    // The rule and its outcome are erased together, so the two vectors stay aligned.
    outcomes_.erase(outcomes_.begin() + index);
  }
  changes_.Notify();
}

std::optional<TSyncItem> TSyncService::RuleCopy(const std::string& identifier) const {
  std::lock_guard guard(lock_);
  for (const auto& rule : rules_)
    if (!rule.Identifier.empty() && rule.Identifier == identifier) return rule;
  return std::nullopt;
}

TSyncService::TRuleChange TSyncService::AddRuleChecked(TSyncItem rule) {
  // Holding `ruleChange_` makes `SetSyncInProgress(true)` wait until this operation ends. Saving
  // before adding means a failed write leaves the rule list unchanged.
  std::lock_guard change(ruleChange_);
  if (SyncInProgress()) return {TRuleChange::Result::SyncRunning, {}};
  try {
    TRuleStore(*this).SaveRule(rule);  // gives it an identifier first when it has none
  } catch (const std::exception& error) {
    return {TRuleChange::Result::WriteFailed, error.what()};
  }
  AddRule(std::move(rule));
  return {};
}

TSyncService::TRuleChange TSyncService::ReplaceRule(TSyncItem edited, bool locationsChanged) {
  std::lock_guard change(ruleChange_);
  if (SyncInProgress()) return {TRuleChange::Result::SyncRunning, {}};
  // An empty identifier is reported as NotFound without searching.
  const int index = edited.Identifier.empty() ? -1 : FindRuleIndex(edited.Identifier);
  if (index < 0) return {TRuleChange::Result::NotFound, {}};
  try {
    if (locationsChanged) {
      // Copied while a sync held the indexes: a location still at the same place takes the index
      // that sync left, any other starts without one.
      std::lock_guard guard(lock_);
      const TSyncItem& current = rules_[static_cast<std::size_t>(index)];
      for (TSyncFolder& location : edited.Locations) {
        // A lent location has its flag cleared and its cache dropped. It then copies the index of
        // the first current location with the same path and type that is not itself lent; with no
        // such match, it keeps no index.
        if (!location.IndexLent) continue;
        location.IndexLent = false;
        location.ClearLocationCache();
        for (const TSyncFolder& same : current.Locations)
          if (same.Location == location.Location && same.FolderType == location.FolderType && !same.IndexLent) {
            location.LastSyncLoaded = same.LastSyncLoaded;
            location.LastSyncFiles = same.LastSyncFiles;
            location.LastSyncDirectories = same.LastSyncDirectories;
            location.LastSyncSubDirectory = same.LastSyncSubDirectory;
            location.LastSyncSubFile = same.LastSyncSubFile;
            location.LastSyncRecord = same.LastSyncRecord;
            break;
          }
      }
    }
    if (locationsChanged) {
      TRuleStore(*this).SaveRule(edited);
    } else {
      {
        std::lock_guard guard(lock_);
        const TSyncItem& current = rules_[static_cast<std::size_t>(index)];
        // Without location changes, the edited rule takes the current locations, last sync time
        // and attempt count, so `SaveData` writes the run state as it stands rather than the
        // editor's copy.
        edited.Locations = current.Locations;
        edited.LastSyncDateTime = current.LastSyncDateTime;
        edited.AttemptsRan = current.AttemptsRan;
      }
      TRuleStore(*this).SaveData(edited);
    }
  } catch (const std::exception& error) {
    return {TRuleChange::Result::WriteFailed, error.what()};
  }
  // The callback belongs to the window that saved; the sync thread must never call it.
  edited.OnSaveItem = nullptr;
  // A confirmation was given for the rule as it was, not for the edited one.
  edited.MassDeletionAllowed = false;
  {
    std::lock_guard guard(lock_);
    // The rule is replaced in place, so its outcome at the same index is kept.
    rules_[static_cast<std::size_t>(index)] = std::move(edited);
  }
  changes_.Notify();
  return {};
}

TSyncService::TRuleChange TSyncService::DeleteRuleChecked(const std::string& identifier) {
  std::lock_guard change(ruleChange_);
  if (SyncInProgress()) return {TRuleChange::Result::SyncRunning, {}};
  const int index = identifier.empty() ? -1 : FindRuleIndex(identifier);
  if (index < 0) return {TRuleChange::Result::NotFound, {}};
  try {
    // Any exception from `DeleteRule`, including `out_of_range`, is reported as WriteFailed.
    DeleteRule(index);
  } catch (const std::exception& error) {
    return {TRuleChange::Result::WriteFailed, error.what()};
  }
  return {};
}

TSyncService::TRuleChange TSyncService::AllowMassDeletionOnce(const std::string& identifier) {
  std::lock_guard change(ruleChange_);
  if (SyncInProgress()) return {TRuleChange::Result::SyncRunning, {}};
  const int index = identifier.empty() ? -1 : FindRuleIndex(identifier);
  if (index < 0) return {TRuleChange::Result::NotFound, {}};
  {
    std::lock_guard guard(lock_);
    // The permission is set in memory only and is not saved. `ReplaceRule` and `RestoreMissing`
    // clear it.
    rules_[static_cast<std::size_t>(index)].MassDeletionAllowed = true;
  }
  changes_.Notify();
  return {};
}

TSyncService::TRuleChange TSyncService::RestoreMissing(const std::string& identifier) {
  std::lock_guard change(ruleChange_);
  if (SyncInProgress()) return {TRuleChange::Result::SyncRunning, {}};
  const int index = identifier.empty() ? -1 : FindRuleIndex(identifier);
  if (index < 0) return {TRuleChange::Result::NotFound, {}};
  // The index and the copy are both taken while `ruleChange_` is held, so no checked edit can run
  // between them.
  std::optional<TSyncItem> rule = RuleCopy(identifier);
  if (!rule) return {TRuleChange::Result::NotFound, {}};
  std::int64_t dropped = 0;
  try {
    // The work is done on a copy, so a failing drop or save leaves the stored rule untouched.
    dropped = DropMissingFromIndex(*rule);
    rule->MassDeletionHeld = false;
    rule->MassDeletionCount = 0;
    rule->MassDeletionLocation.clear();
    rule->MassDeletionAllowed = false;
    TRuleStore(*this).SaveRule(*rule);
  } catch (const std::exception& error) {
    return {TRuleChange::Result::WriteFailed, error.what()};
  }
  const std::string name = rule->Name;
  {
    std::lock_guard guard(lock_);
    TSyncItem& stored = rules_[static_cast<std::size_t>(index)];
    stored.MassDeletionHeld = false;
    stored.MassDeletionCount = 0;
    stored.MassDeletionLocation.clear();
    stored.MassDeletionAllowed = false;
    // Locations are copied back by position, up to the shorter of the two lists. Only the
    // mass-deletion fields and the locations change in the stored rule.
    for (std::size_t l = 0; l < stored.Locations.size() && l < rule->Locations.size(); ++l)
      stored.Locations[l] = std::move(rule->Locations[l]);
  }
  TLog entry;
  entry.Title = "Missing files will be restored";
  entry.Text = Format("%d files missing from their location are copied back from the other locations on the next "
                      "run; nothing is deleted for them.",
                      {dropped});
  // The entry is passed straight to the `TLog` overload, so it names this rule rather than the
  // rule currently running.
  entry.Rule = name;
  AddLog(std::move(entry));
  changes_.Notify();
  return {};
}

TSyncService::TRuleChange TSyncService::MoveRule(int from, int to) {
  std::lock_guard change(ruleChange_);
  if (SyncInProgress()) return {TRuleChange::Result::SyncRunning, {}};
  {
    std::lock_guard guard(lock_);
    const int count = static_cast<int>(rules_.size());
    // Out-of-range positions are reported as NotFound.
    if (from < 0 || from >= count || to < 0 || to >= count) return {TRuleChange::Result::NotFound, {}};
    // The resize guarantees an outcome for each rule before the two lists are moved in step.
    outcomes_.resize(rules_.size());
    TSyncItem rule = std::move(rules_[static_cast<std::size_t>(from)]);
    const TRunOutcome outcome = outcomes_[static_cast<std::size_t>(from)];
    rules_.erase(rules_.begin() + from);
    outcomes_.erase(outcomes_.begin() + from);
    // `to` counts positions after the removal: with A, B, C, moving 0 to 2 gives B, C, A.
    rules_.insert(rules_.begin() + to, std::move(rule));
    outcomes_.insert(outcomes_.begin() + to, outcome);
  }
  changes_.Notify();
  return {};
}

TServiceSnapshot TSyncService::Snapshot() const {
  TServiceSnapshot snapshot;
  // Everything is copied under one lock, so the snapshot is consistent.
  std::lock_guard guard(lock_);
  snapshot.Status = status_;
  snapshot.FTP = ftp_;
  snapshot.Queue = queue_;
  snapshot.CurrentQueued = currentQueued_;
  snapshot.SyncInProgress = syncInProgress_;
  snapshot.SyncStopRequested = syncStopRequested_;
  snapshot.Paused = paused_;
  snapshot.HeldAtCheckPoint = heldAtCheckPoint_;
  snapshot.ShuttingDown = shuttingDown_;
  snapshot.ConfirmResult = confirmed_;
  snapshot.TotalItems = totalItems_;
  snapshot.FailedItems = failedItems_;
  snapshot.LastSync = lastSync_;
  snapshot.CurrentRun = currentRun_;
  snapshot.LogSequence = logSequence_;
  snapshot.LastRunRule = lastRunRule_;
  snapshot.LastRun = lastRun_;
  // This uses the same fallback as `LastRun()`, but also names the rule that supplied the time.
  if (lastRun_.Finished == 0) {
    for (const TSyncItem& rule : rules_)  // as LastRun(): the rules' stored "Last Sync"
      if (rule.LastSyncDateTime > snapshot.LastRun.Finished) {
        snapshot.LastRun.Finished = rule.LastSyncDateTime;
        snapshot.LastRun.Result = TRunResult::Completed;
        snapshot.LastRunRule = rule.Name;
      }
  }
  snapshot.Rules.reserve(rules_.size());
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const TSyncItem& rule = rules_[i];
    TRuleSummary& summary = snapshot.Rules.emplace_back();
    summary.Identifier = rule.Identifier;
    summary.Name = rule.Name;
    summary.Description = rule.Description;
    summary.SyncSchedule = rule.SyncSchedule;
    summary.RepeatType = rule.RepeatType;
    summary.RepeatEvery = rule.RepeatEvery;
    summary.RequireConfirmation = rule.RequireConfirmation;
    summary.LastSyncDateTime = rule.LastSyncDateTime;
    summary.LocationCount = rule.LocationCount();
    summary.AttemptsRan = rule.AttemptsRan;
    summary.MaxRetries = rule.MaxRetries;
    // This guard keeps an index beyond `outcomes_` from being read; such a rule gets a default
    // outcome.
    summary.LastOutcome = i < outcomes_.size() ? outcomes_[i] : TRunOutcome{};
    summary.MassDeletionHeld = rule.MassDeletionHeld;
    summary.MassDeletionCount = rule.MassDeletionCount;
    summary.MassDeletionLocation = rule.MassDeletionLocation;
  }
  return snapshot;
}

int TSyncService::RuleCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(rules_.size());
}

int TSyncService::FindRuleIndex(const std::string& identifier) const {
  std::lock_guard guard(lock_);
  for (std::size_t i = 0; i < rules_.size(); ++i)
    if (!rules_[i].Identifier.empty() && rules_[i].Identifier == identifier) return static_cast<int>(i);
  return -1;
}

void TSyncService::LoadRules() {
  const std::string folder = GetRulesFolder();
  const fs::file_status status = fs::status(ExcludeTrailingPathDelimiter(folder));
  // A missing rules folder means there are no rules, not an error; a path that is not a folder
  // throws.
  if (status.type() == fs::file_type::not_found) return;
  if (status.type() != fs::file_type::directory)
    throw std::runtime_error(folder + " is not a folder");
  // A rule whose files cannot be read is left out (and left alone on disk) while the others
  // load; the caller hears of it once, after all readable rules are in.
  std::string firstError;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::error_code error;
    // Each subfolder name is used as a rule identifier. Entries that are not folders, or whose
    // type cannot be read, are skipped.
    if (!entry.is_directory(error)) continue;
    try {
      TSyncItem rule;
      rule.Identifier = entry.path().filename().string();
      TRuleStore(*this).LoadRule(rule);
      AddRule(std::move(rule));
    } catch (const std::exception& e) {
      // Only the first failure is kept; later failures are not reported.
      if (firstError.empty()) firstError = entry.path().string() + ": " + e.what();
    }
  }
  if (!firstError.empty()) throw std::runtime_error(firstError);
}

void TSyncService::WriteRules() {
  fs::create_directories(GetRulesFolder());
  // A failing save throws out of the loop, and the rules after it are not written.
  for (auto& rule : rules_) TRuleStore(*this).SaveData(rule);
}

// ---- progress, queue ------------------------------------------------------------------------

TCurrentStatus TSyncService::CurrentStatus() const {
  std::lock_guard guard(lock_);
  return status_;
}

void TSyncService::SetCurrentStatus(const TCurrentStatus& status) {
  {
    std::lock_guard guard(lock_);
    status_ = status;
  }
  changes_.Notify();
}

void TSyncService::UpdateCurrentStatus(const std::function<void(TCurrentStatus&)>& change) {
  {
    std::lock_guard guard(lock_);
    // The change runs with `lock_` held, so readers never see a half-changed status.
    change(status_);
  }
  changes_.Notify();
}

std::vector<int> TSyncService::Queue() const {
  std::lock_guard guard(lock_);
  // The queue is returned as a copy taken under the lock.
  return queue_;
}

void TSyncService::SetQueue(std::vector<int> queue) {
  {
    std::lock_guard guard(lock_);
    queue_ = std::move(queue);
  }
  changes_.Notify();
}

TSyncService::FtpProgress TSyncService::FTPProgress() const {
  std::lock_guard guard(lock_);
  return ftp_;
}

void TSyncService::SetFTPProgress(const FtpProgress& progress) {
  {
    std::lock_guard guard(lock_);
    // The progress is stored and watchers are woken before any pause hold at the check point
    // below.
    ftp_ = progress;
  }
  changes_.Notify();
  // After a transfer, never within one: a data connection held open could time out.
  if (!progress.WorkingFTP) PauseCheckPoint();
}

}  // namespace orvel
