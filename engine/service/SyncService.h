#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/service/ChangeNotifier.h"
#include "engine/service/Clock.h"
#include "engine/service/LogHistory.h"
#include "engine/service/ServiceSnapshot.h"
#include "engine/model/RunOutcome.h"
#include "engine/model/SyncItem.h"
#include "engine/model/Types.h"
#include "engine/run/RunHost.h"
#include "platform/SecretStore.h"

namespace orvel {

// The engine's central object: rules, settings, log, cache folder, queue and live progress.
// One lock guards everything the sync thread and the user interface share; readers get copies,
// so they never see a half-written log entry or status.
//
// The boundary for a user interface on another thread:
//  - Snapshot(): everything shown, under one lock (status, FTP progress, queue and position,
//    run flags, confirmation and pause state, counters, log sequence number, one summary and
//    the last run outcome per rule);
//  - LogSince(sequence): only the log entries newer than the last one seen;
//  - Changes(): a notifier to sleep on until something changed (log entry, status, queue, run
//    flags, confirmation request, pause, rule list);
//  - RuleCopy / AddRuleChecked / ReplaceRule / DeleteRuleChecked / MoveRule: whole rule
//    operations, refused with TRuleChange::SyncRunning while a sync runs;
//  - RequestQueue: a custom queue handed to the sync thread under the lock.
// Rules() gives direct access for the thread that set the service up, while no sync thread
// runs (start-up, the command line, tests); other threads never use it.
class TSyncService : public TRunHost {
public:
  struct Folders {
    std::string LocalFolder;  // data folder; empty = the user's roaming application-data folder
    std::string LocalCache;   // download cache; empty = the user's cache folder
  };

  // Sets the defaults and creates the data and cache folders (errors propagate).
  TSyncService();
  explicit TSyncService(const Folders& folders);
  // Answers a pending confirmation with Canceled so a waiting sync stops waiting.
  ~TSyncService();
  TSyncService(const TSyncService&) = delete;
  TSyncService& operator=(const TSyncService&) = delete;

  // Paths
  const std::string& LocalFolder() const { return localFolder_; }  // ends with "/"
  const std::string& LocalCache() const { return localCache_; }  // no trailing "/"
  std::string GetSettingsFile() const { return localFolder_ + "configuration.ini"; }
  std::string GetRulesFolder() const override { return localFolder_ + "Rules/"; }

  // Settings (configuration.ini)
  int MilisecondSync() const;
  void SetMilisecondSync(int value);  // below 1000 ignored
  std::int64_t MaxHashSize() const;
  void SetMaxHashSize(std::int64_t value);  // negative ignored
  std::int64_t MaxServerHashSize() const;
  // Percent of a location's indexed files one run may delete before it waits for the user
  // ("Mass Delete Share"); 0 turns the check off.
  int MassDeleteShare() const override;
  void SetMassDeleteShare(int value);  // outside 0..100 ignored
  // Set by the user for the runs that follow: deletions beyond the share go ahead.
  bool AllowMassDelete() const override;
  void SetAllowMassDelete(bool value);
  // A preview: runs decide as usual but only log what they would do ("Would copy", ...), and
  // leave files, indexes and dates alone.
  bool DryRun() const override;
  void SetDryRun(bool value);
  void SetMaxServerHashSize(std::int64_t value);
  bool SuccessNotifications() const;
  void SetSuccessNotifications(bool value);
  bool FailNotifications() const;
  void SetFailNotifications(bool value);
  bool ConfirmNotifications() const;
  void SetConfirmNotifications(bool value);
  // The hash, delete and cache settings as one value, read under one lock.
  const TLocationSettings& Settings() const override;
  bool LogsHash() const;
  void SetLogsHash(bool value);
  TDeleteMode DeleteMode() const;
  void SetDeleteMode(TDeleteMode value);
  bool DisableDeletion() const override;
  void SetDisableDeletion(bool value);
  void LoadSettings();   // throws when the file exists but cannot be read
  void WriteSettings();  // throws when it cannot be written

  // Log, newest entry first. Every entry also goes to the history file (see TLogHistory); an entry
  // added while a rule runs names that rule.
  void AddLog(const std::string& title, const std::string& text, TLogMode mode) override;
  void AddLog(TLog entry);  // Date and Sequence are set here
  std::vector<TLog> Log() const;
  // The stored entries with a Sequence above `sequence`, newest first (all for 0).
  std::vector<TLog> LogSince(std::uint64_t sequence) const;
  std::uint64_t LogSequence() const;  // of the newest entry ever added; 0 before the first
  void SetLog(std::vector<TLog> log);
  std::int64_t MaxLogSize() const;
  void SetMaxLogSize(std::int64_t value);  // negative ignored
  TDateTime LastLog() const;
  void ClearLogs();
  // Called for every stored entry, on the thread that added it (the command line prints them).
  void SetLogListener(std::function<void(const TLog&)> listener);
  // Up to `count` entries of the history older than `before`, newest first (the Logs page's
  // "Show older entries"); empty without a history.
  std::vector<TLog> HistoryBefore(TDateTime before, std::size_t count) const;
  // The folder of the history files ("" when the service keeps none). A new service keeps its
  // history in the user's state folder (TLogHistory::DefaultFolder); a data folder chosen by hand
  // keeps its own. Set before any entry is added.
  std::string HistoryFolder() const;
  void SetHistoryFolder(const std::string& folder);

  // Time: every date the engine stores or compares comes from here, and every wait of the
  // sync thread goes through the same clock.
  TDateTime GetTime() const override;
  std::shared_ptr<TClock> Clock() const;
  void SetClock(std::shared_ptr<TClock> clock);
  void SetTimeSource(std::function<TDateTime()> source);  // a fixed or scripted time, real sleeps
  // Sets the system clock from the default time server; the outcome is not reported.
  void SyncTimeToNetwork();

  // Where FTP passwords are kept (opened on first use).
  platform::TSecretStore& Secrets() override;

  // Download cache
  void ClearCache();
  void ClearFromCache(const std::string& fileName) override;
  void NoteCacheFile(const std::string& fileName, const std::string& cacheFile) override;

  // Rules. The list is changed only while no sync runs; the windows edit copies. Adding a rule
  // never moves the others, so the rule a running sync works on stays where it is.
  using TRuleList = std::deque<TSyncItem>;
  TRuleList& Rules() { return rules_; }  // owner thread only, while no sync runs (see above)
  const TRuleList& Rules() const { return rules_; }
  void SetRules(std::vector<TSyncItem> rules);
  void AddRule(const TSyncItem& rule);
  void AddRule(TSyncItem&& rule);
  void DeleteRule(int index);
  int RuleCount() const;
  int FindRuleIndex(const std::string& identifier) const override;
  void LoadRules();   // throws when the rules folder cannot be listed; see the .cpp for bad rules
  void WriteRules();  // throws when a rule cannot be written
  // Loading normally moves clear-text FTP passwords to the secret store, which rewrites the
  // rule's location files. A process that does not hold the data folder's lock turns that off.
  void SetRewriteOnLoad(bool value);
  bool RewriteOnLoad() const override;

  // ---- whole rule operations for windows on other threads ----
  struct TRuleChange {
    enum class Result {
      Done,
      SyncRunning,  // refused: a sync runs; nothing was changed
      NotFound,     // no rule has the identifier (or the position is out of range)
      WriteFailed,  // the rule's files could not be written or removed; the list is unchanged
    };
    Result Outcome = Result::Done;
    std::string Error;  // the reason, for WriteFailed
    explicit operator bool() const { return Outcome == Result::Done; }
  };
  // A copy of the rule with `identifier` (locations and index included); nothing when unknown.
  std::optional<TSyncItem> RuleCopy(const std::string& identifier) const;
  // Gives the rule an identifier when it has none, writes its files, then appends it.
  TRuleChange AddRuleChecked(TSyncItem rule);
  // Writes the edited copy's files and puts it in place of the rule with the same identifier
  // (its last run outcome stays). Without `locationsChanged` only rule.ini is written and the rule
  // keeps the locations, index and last sync it has now, which a run may have renewed since the
  // copy was taken. The copy's OnSaveItem is called while its files are written, never kept.
  TRuleChange ReplaceRule(TSyncItem edited, bool locationsChanged = true);
  // Removes the rule's folder and kept passwords, then the rule.
  TRuleChange DeleteRuleChecked(const std::string& identifier);
  // The user confirmed the deletions that held the rule: its next run may make them, once.
  TRuleChange AllowMassDeletionOnce(const std::string& identifier);
  // The user chose to get the files back that held the rule: at the held location, the index
  // entries of files that are missing there now are dropped, so the next run copies them back
  // instead of deleting them elsewhere. Clears the hold and writes the rule's location files.
  TRuleChange RestoreMissing(const std::string& identifier);
  // Moves the rule at `from` to position `to` (the others keep their order).
  TRuleChange MoveRule(int from, int to);

  // ---- what the user interface reads ----
  TServiceSnapshot Snapshot() const;
  // Signalled on every change a watcher may show; see TChangeNotifier.
  TChangeNotifier& Changes() const { return changes_; }

  // Progress of the running sync
  TCurrentStatus CurrentStatus() const;
  void SetCurrentStatus(const TCurrentStatus& status);
  void UpdateCurrentStatus(const std::function<void(TCurrentStatus&)>& change) override;

  // Queue and confirmation. SyncQueue, StartSync and WaitForConfirmation run on the sync thread.
  // Each rule run of SyncQueue leaves a TRunOutcome, kept per rule (Snapshot, LastOutcome).
  void ClearQueue();
  // From another thread: the queue and mode the next custom run (TSyncTimer::ImmediateQueue)
  // uses. Kept aside until that run takes it, so a run starting meanwhile never sees half of it.
  void RequestQueue(std::vector<int> queue, TSyncMode mode);
  // On the sync thread, as a custom run starts: makes a requested queue and mode current.
  void TakeQueueRequest();
  // The outcome of the last run of the rule at `index` (NotRun when none or out of range).
  TRunOutcome LastOutcome(int index) const;
  // Counted by a rule run as it goes (shown in Snapshot().CurrentRun).
  void CountCopied() override;
  void CountDeleted() override;
  void CountFailed() override;
  // Pausing holds a running sync at its next check point (between files and folders, between
  // the pieces of a local copy, after an FTP transfer) and keeps the sync thread from starting
  // another run; resuming lets both go on where they stood. A stop while paused stops.
  bool Paused() const;
  void SetPaused(bool value);
  // A run in progress holds at a check point because of the pause.
  bool HeldAtCheckPoint() const;
  // Every rule, now, whatever its schedule (a rule asking for confirmation still asks); the sync
  // thread takes it at its next step, or after the run in progress.
  void SyncAllNow();
  // A queue asked for with RequestQueue or SyncAllNow waits for the sync thread.
  bool QueueRequested() const;
  // The indexes of the rules whose schedule makes them due now.
  std::vector<int> DueRules() const;
  // The due rules (every rule when the mode is Force); false, with nothing logged, when none is due.
  bool StartSync();
  void SyncQueue();
  void EndSync();
  TConfirmType WaitForConfirmation() override;
  std::vector<int> Queue() const;
  void SetQueue(std::vector<int> queue);
  int CurrentQueued() const;
  void SetCurrentQueued(int value);
  TSyncMode SyncMode() const;
  void SetSyncMode(TSyncMode value);
  int FailedItems() const;
  void SetFailedItems(int value);
  void AddFailedItem() override;
  int TotalItems() const;
  void SetTotalItems(int value);
  TDateTime LastSync() const;
  void SetLastSync(TDateTime value);
  // The last rule run that actually ran (any result; NotRun when none), and its rule's name. Kept
  // in the settings file; after a restart without it, the newest of the rules' stored "Last Sync".
  TRunOutcome LastRun() const;
  std::string LastRunRule() const;
  TConfirmType ConfirmResult() const;
  void SetConfirmResult(TConfirmType value);

  // Run flags: a sync is running; the user asked it to stop at its next check point.
  bool SyncInProgress() const { return syncInProgress_; }
  void SetSyncInProgress(bool value);
  // On the thread running the queue this is a check point: it holds there while paused.
  bool SyncStopRequested() const override;
  void SetSyncStopRequested(bool value);
  // A new run clears an earlier stop request, but never one made because the program is quitting.
  void ResetSyncStopRequested();
  // Quitting: the running sync stops at its next check point, one about to start stops at once,
  // and a confirmation wait ends as Canceled, now or later.
  void BeginShutdown();
  bool ShuttingDown() const;

  // Moving a single file to the trash may ask the user, so the shell hands that work to its
  // user-interface thread and returns when it is done; an exception the work throws must be
  // carried back and rethrown on the calling thread. Without a handler it runs right here.
  void SetRecycleHandler(std::function<void(const std::function<void()>&)> handler);
  void RunRecycle(const std::function<void()>& work) override;

  // Called on the sync thread with the bytes written so far while a file is copied.
  void SetCopyProgressListener(std::function<void(std::int64_t)> listener);
  void ReportCopyProgress(std::int64_t bytes) override;

  // FTP transfer progress
  using FtpProgress = TFtpProgress;
  FtpProgress FTPProgress() const override;
  void SetFTPProgress(const FtpProgress& progress) override;

  // Remembered hashes: one file per rule in the folder beside the download cache (ClearCache
  // leaves it alone; deleting it only costs one full read of every file). The run of a rule sets
  // its cache for the time it runs, on the sync thread.
  std::string HashCacheFolder() const override;
  // The cache file of `rule`, named after its identifier so that a rename keeps it and a
  // duplicate starts its own; removed with the rule.
  std::string HashCacheFile(const TSyncItem& rule) const override;
  THashCache* HashCache() override { return hashCache_; }
  void SetHashCache(THashCache* cache) override { hashCache_ = cache; }
  // Set by a rule's run for the time it runs, on the sync thread.
  TPendingCopies* PendingCopies() override { return pendingCopies_; }
  void SetPendingCopies(TPendingCopies* copies) override { pendingCopies_ = copies; }

private:
  void MakeCacheFolder();
  // Runs the queue item at `position` on a copy of its rule and writes back what the run changed.
  void RunQueuedRule(std::size_t position, const std::vector<int>& queue);
  // On the thread running the queue: holds while paused and not stopped.
  void PauseCheckPoint() const;
  std::string RunningRuleName() const;  // under lock_

  mutable std::mutex lock_;
  std::string localFolder_;
  std::string localCache_;
  std::unordered_map<std::string, std::vector<std::string>> cacheFiles_;  // by file name
  THashCache* hashCache_ = nullptr;  // sync thread only
  TPendingCopies* pendingCopies_ = nullptr;  // sync thread only

  int milisecondSync_ = 5000;
  bool successNotify_ = false;
  bool failNotify_ = true;
  bool confNotify_ = true;
  bool hashLogs_ = false;
  std::int64_t maxHashSize_ = 1073741824;
  int massDeleteShare_ = 50;
  bool allowMassDelete_ = false;
  bool dryRun_ = false;
  std::int64_t maxServerHashSize_ = 268435456;
  TDeleteMode deleteMode_ = TDeleteMode::Erase;
  bool disableDeletion_ = false;

  std::deque<TLog> log_;
  std::uint64_t logSequence_ = 0;
  std::int64_t maxLogSize_ = 512;
  TDateTime lastLog_ = 0;
  std::function<void(const TLog&)> logListener_;
  std::unique_ptr<TLogHistory> history_;
  std::shared_ptr<TClock> clock_;

  std::vector<int> queue_;
  int currentQueued_ = 0;
  TSyncMode syncMode_ = TSyncMode::LastSync;
  int failedItems_ = 0;
  int totalItems_ = 0;
  TDateTime lastSync_ = 0;
  TRunOutcome lastRun_;
  std::string lastRunRule_;
  std::string runningRule_;  // name of the rule being run, for its log entries
  TConfirmType confirmed_ = TConfirmType::Confirmed;
  FtpProgress ftp_;
  TCurrentStatus status_;

  TRuleList rules_;
  std::deque<TRunOutcome> outcomes_;  // one per rule, in the same order
  TRunOutcome currentRun_;
  std::optional<std::pair<std::vector<int>, TSyncMode>> queueRequest_;
  bool queueRequestAsks_ = false;  // the requested forced queue still asks rules that require it
  bool queueAsks_ = false;         // the same for the queue taken
  bool paused_ = false;
  mutable bool heldAtCheckPoint_ = false;
  mutable std::condition_variable pauseChanged_;  // with lock_
  bool rewriteOnLoad_ = true;
  // Held by a rule operation for its whole length and when a sync starts: a sync never starts
  // half-way through an operation, and an operation never starts during a sync.
  std::mutex ruleChange_;
  mutable TChangeNotifier changes_;
  std::atomic<bool> syncInProgress_{false};
  std::atomic<bool> syncStopRequested_{false};
  bool shuttingDown_ = false;  // guarded by lock_
  std::function<void(const std::function<void()>&)> recycleHandler_;
  std::function<void(std::int64_t)> copyProgress_;
  std::unique_ptr<platform::TSecretStore> secrets_;
};

}  // namespace orvel
