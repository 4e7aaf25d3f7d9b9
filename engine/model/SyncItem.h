#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/model/RunOutcome.h"
#include "engine/model/SyncFolder.h"
#include "engine/model/Types.h"

namespace orvel {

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
  // Called after every index entry TRuleStore::SaveLocations writes (progress display).
  std::function<void()> OnSaveItem;

  // The FTP connection of a location is made when it is first used (CreateItems asks for nothing
  // more here). InitiateSync builds the new location's index, which needs the location's host:
  // TLocationAccess::AddLocation does that; here it is refused.
  int AddLocation(TLocationMakeOptions options);
  int AddLocation(const std::string& location, TFolderType type, TLocationMakeOptions options);
  int AddLocation(const std::string& userName, const std::string& password, const std::string& host,
                  const std::string& path, std::uint16_t port, TLocationMakeOptions options);
  void DeleteLocation(int index);  // an index past the end removes nothing
  int LocationCount() const { return static_cast<int>(Locations.size()); }
  int GetReadLocations() const;
  int GetWriteLocations() const;

  void UpdateLastDate(TDateTime now);  // also clears AttemptsRan
  // Every field but IsRecursed and OnSaveItem; locations are copied, FTP clients shared.
  void CopyTo(TSyncItem& item) const;

  // Whether the schedule makes the rule due at `now`.
  bool IsDue(TDateTime now) const;
};

// "|" between elements; and the inverse, where an empty text gives no element.
std::string JoinList(const std::vector<std::string>& list);
std::vector<std::string> SplitList(const std::string& text);

}  // namespace orvel
