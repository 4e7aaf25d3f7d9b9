#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/service/Clock.h"
#include "engine/location/LocationHost.h"
#include "engine/model/SyncItem.h"
#include "engine/model/Types.h"
#include "platform/SecretStore.h"

namespace orvel {

// The engine's central object: rules, settings, log, cache folder, queue and live progress.
// One lock guards everything the sync thread and the user interface share; readers get copies,
// so they never see a half-written log entry or status.
class TSyncService : public TLocationHost {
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
  const std::string& LocalCache() const override { return localCache_; }  // no trailing "/"
  std::string GetSettingsFile() const { return localFolder_ + "configuration.ini"; }
  std::string GetRulesFolder() const { return localFolder_ + "Rules/"; }

  // Settings (configuration.ini)
  int MilisecondSync() const;
  void SetMilisecondSync(int value);  // below 1000 ignored
  std::int64_t MaxHashSize() const override;
  void SetMaxHashSize(std::int64_t value);  // negative ignored
  std::int64_t MaxServerHashSize() const override;
  void SetMaxServerHashSize(std::int64_t value);
  bool SuccessNotifications() const;
  void SetSuccessNotifications(bool value);
  bool FailNotifications() const;
  void SetFailNotifications(bool value);
  bool ConfirmNotifications() const;
  void SetConfirmNotifications(bool value);
  bool LogsHash() const override;
  void SetLogsHash(bool value);
  TDeleteMode DeleteMode() const override;
  void SetDeleteMode(TDeleteMode value);
  bool DisableDeletion() const;
  void SetDisableDeletion(bool value);
  void LoadSettings();   // throws when the file exists but cannot be read
  void WriteSettings();  // throws when it cannot be written

  // Log, newest entry first
  void AddLog(const std::string& title, const std::string& text, TLogMode mode) override;
  std::vector<TLog> Log() const;
  void SetLog(std::vector<TLog> log);
  std::int64_t MaxLogSize() const;
  void SetMaxLogSize(std::int64_t value);  // negative ignored
  TDateTime LastLog() const;
  void ClearLogs();
  // Called for every stored entry, on the thread that added it (the command line prints them).
  void SetLogListener(std::function<void(const TLog&)> listener);

  // Time: every date the engine stores or compares comes from here, and every wait of the
  // sync thread goes through the same clock.
  TDateTime GetTime() const;
  std::shared_ptr<TClock> Clock() const;
  void SetClock(std::shared_ptr<TClock> clock);
  void SetTimeSource(std::function<TDateTime()> source);  // a fixed or scripted time, real sleeps
  // Sets the system clock from the default time server; the outcome is not reported.
  void SyncTimeToNetwork();

  // Where FTP passwords are kept (opened on first use).
  platform::TSecretStore& Secrets();

  // Download cache
  void ClearCache();
  void ClearFromCache(const std::string& fileName) override;

  // Rules. The list is changed only while no sync runs; the windows edit copies. Adding a rule
  // never moves the others, so the rule a running sync works on stays where it is.
  using TRuleList = std::deque<TSyncItem>;
  TRuleList& Rules() { return rules_; }
  const TRuleList& Rules() const { return rules_; }
  void SetRules(std::vector<TSyncItem> rules);
  void AddRule(const TSyncItem& rule);
  void AddRule(TSyncItem&& rule);
  void DeleteRule(int index);
  int RuleCount() const;
  int FindRuleIndex(const std::string& identifier) const;
  void LoadRules();   // throws when the rules folder cannot be listed; see the .cpp for bad rules
  void WriteRules();  // throws when a rule cannot be written

  // Progress of the running sync
  TCurrentStatus CurrentStatus() const;
  void SetCurrentStatus(const TCurrentStatus& status);
  void UpdateCurrentStatus(const std::function<void(TCurrentStatus&)>& change);

  // Queue and confirmation. SyncQueue, StartSync and WaitForConfirmation run on the sync thread.
  void ClearQueue();
  void StartSync();  // every rule, each checking its own schedule
  void SyncQueue();
  void EndSync();
  TConfirmType WaitForConfirmation();
  std::vector<int> Queue() const;
  void SetQueue(std::vector<int> queue);
  int CurrentQueued() const;
  void SetCurrentQueued(int value);
  TSyncMode SyncMode() const;
  void SetSyncMode(TSyncMode value);
  int FailedItems() const;
  void SetFailedItems(int value);
  void AddFailedItem();
  int TotalItems() const;
  void SetTotalItems(int value);
  TDateTime LastSync() const;
  void SetLastSync(TDateTime value);
  TConfirmType ConfirmResult() const;
  void SetConfirmResult(TConfirmType value);

  // Run flags: a sync is running; the user asked it to stop at its next check point.
  bool SyncInProgress() const { return syncInProgress_; }
  void SetSyncInProgress(bool value) { syncInProgress_ = value; }
  bool SyncStopRequested() const { return syncStopRequested_; }
  void SetSyncStopRequested(bool value) { syncStopRequested_ = value; }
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

private:
  void MakeCacheFolder();

  mutable std::mutex lock_;
  std::string localFolder_;
  std::string localCache_;

  int milisecondSync_ = 5000;
  bool successNotify_ = false;
  bool failNotify_ = true;
  bool confNotify_ = true;
  bool hashLogs_ = false;
  std::int64_t maxHashSize_ = 1073741824;
  std::int64_t maxServerHashSize_ = 268435456;
  TDeleteMode deleteMode_ = TDeleteMode::Erase;
  bool disableDeletion_ = false;

  std::deque<TLog> log_;
  std::int64_t maxLogSize_ = 512;
  TDateTime lastLog_ = 0;
  std::function<void(const TLog&)> logListener_;
  std::shared_ptr<TClock> clock_;

  std::vector<int> queue_;
  int currentQueued_ = 0;
  TSyncMode syncMode_ = TSyncMode::LastSync;
  int failedItems_ = 0;
  int totalItems_ = 0;
  TDateTime lastSync_ = 0;
  TConfirmType confirmed_ = TConfirmType::Confirmed;
  FtpProgress ftp_;
  TCurrentStatus status_;

  TRuleList rules_;
  std::atomic<bool> syncInProgress_{false};
  std::atomic<bool> syncStopRequested_{false};
  bool shuttingDown_ = false;  // guarded by lock_
  std::function<void(const std::function<void()>&)> recycleHandler_;
  std::function<void(std::int64_t)> copyProgress_;
  std::unique_ptr<platform::TSecretStore> secrets_;
};

}  // namespace orvel
