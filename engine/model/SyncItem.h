#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/model/RunOutcome.h"
#include "engine/model/SyncFolder.h"
#include "engine/model/Types.h"

namespace orvel {

class TSyncService;
class TLocationHost;

// One sync rule. Stored in "<rules folder>/<Identifier>/" as rule.ini and location<N>.ini.
struct TSyncItem {
  std::vector<TSyncFolder> Locations;
  std::string Name;
  std::string Description;
  bool SyncOnDeviceDisconnect = false;
  bool ClearIndexOnDisconnect = false;
  bool DeletionDisabled = false;
  bool RequireConfirmation = false;
  TDateTime LastSyncDateTime = 0;
  // When the last completed run began listing (ms since the Unix epoch; 0 when unknown). A copy
  // modified after it was changed since that sync, so a deletion elsewhere must not remove it.
  std::int64_t LastScanMs = 0;
  // The last run stopped before deleting more than the allowed share of a location's files.
  bool MassDeletionHeld = false;
  // What held it: the most files it would have deleted at one location, and that location.
  std::int64_t MassDeletionCount = 0;
  std::string MassDeletionLocation;
  // The user confirmed the held deletions: the next run of the rule may make them. That run
  // uses the allowance up, whatever it finds.
  bool MassDeletionAllowed = false;
  TSyncTime SyncSchedule = TSyncTime::Manual;
  TRepeatEvery RepeatType = TRepeatEvery::Minutes;
  std::int32_t RepeatEvery = 0;
  std::int32_t MaxRetries = 0;
  std::vector<std::string> ExeptFileNames;
  std::vector<std::string> ExeptFolderNames;
  std::vector<std::string> ExeptFileExt;
  std::string Identifier;
  bool IsRecursed = false;
  std::int32_t AttemptsRan = 0;
  // Called after every index entry SaveLocations writes (progress display).
  std::function<void()> OnSaveItem;

  // With InitiateSync the new location's index is built at once, which needs `locationHost`.
  int AddLocation(TLocationMakeOptions options);
  int AddLocation(const std::string& location, TFolderType type, TLocationMakeOptions options,
                  TLocationHost* locationHost = nullptr);
  int AddLocation(const std::string& userName, const std::string& password, const std::string& host,
                  const std::string& path, std::uint16_t port, TLocationMakeOptions options,
                  TLocationHost* locationHost = nullptr);
  void DeleteLocation(int index);  // an index past the end removes nothing
  int LocationCount() const { return static_cast<int>(Locations.size()); }
  int GetReadLocations() const;
  int GetWriteLocations() const;

  void UpdateLastDate(TDateTime now);  // also clears AttemptsRan
  // Every field but IsRecursed and OnSaveItem; locations are copied, FTP clients shared.
  void CopyTo(TSyncItem& item) const;

  // ---- rule files (store/RuleFiles.cpp) ----
  std::string GetIdentifier(const TSyncService& service);
  void GenerateNewIdentifier(const TSyncService& service);
  // The rule's folder, ending with "/"; created when missing.
  std::string GetDirectory(const TSyncService& service);

  void LoadData(TSyncService& service);
  void LoadLocations(TSyncService& service);  // moves clear-text FTP passwords to the secret store
  void LoadRule(TSyncService& service);
  void SaveData(const TSyncService& service);
  void SaveLastSync(const TSyncService& service);
  void SaveLocations(TSyncService& service);
  void SaveRule(TSyncService& service);
  void Delete(TSyncService& service);  // the folder, and the passwords kept for the rule

  // ---- runs (run/RuleRun.cpp, run/RuleSchedule.cpp) ----
  // Brings all locations to the same content, level by level; progress goes to the service's
  // status, results to its log. Errors of the storage that the run does not handle itself
  // propagate to the caller.
  // Returns how the run ended; its counts go to the service (CountCopied, ...).
  TRunResult Syncronise(TSyncService& service);

  // Whether the schedule makes the rule due at `now`.
  bool IsDue(TDateTime now) const;
  // The scheduled entry point: runs the rule when due, after the user's confirmation if asked for.
  // NotRun when not due or when the confirmation was declined.
  TRunResult SyncTimerIntervals(TSyncService& service);
};

// "|" between elements; and the inverse, where an empty text gives no element.
std::string JoinList(const std::vector<std::string>& list);
std::vector<std::string> SplitList(const std::string& text);

}  // namespace orvel
