#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/RunOutcome.h"
#include "engine/model/Types.h"

namespace orvel {

// What a window or the tray shows of one rule. Copied; never refers into the rule list.
struct TRuleSummary {
  std::string Identifier;
  std::string Name;
  std::string Description;
  TSyncTime SyncSchedule = TSyncTime::Manual;
  TRepeatEvery RepeatType = TRepeatEvery::Minutes;
  std::int32_t RepeatEvery = 0;
  bool RequireConfirmation = false;
  TDateTime LastSyncDateTime = 0;
  int LocationCount = 0;
  std::int32_t AttemptsRan = 0;
  std::int32_t MaxRetries = 0;
  TRunOutcome LastOutcome;  // of this process's last run of the rule; NotRun before the first
  bool MassDeletionHeld = false;  // its last run would have deleted too much and waits for the user
  std::int64_t MassDeletionCount = 0;  // held: files it would have deleted at MassDeletionLocation
  std::string MassDeletionLocation;    // held: that location as shown to the user
};

// Everything the user interface shows of the engine, taken under the service's one lock, so the
// parts always belong together.
struct TServiceSnapshot {
  TCurrentStatus Status;
  TFtpProgress FTP;
  std::vector<int> Queue;    // rule indexes (into Rules below) of the current or last run
  int CurrentQueued = -1;    // position in Queue of the rule being synced; -1 when none
  bool SyncInProgress = false;
  bool SyncStopRequested = false;
  bool Paused = false;       // syncing is paused: no run starts, a running one holds at its next check point
  bool HeldAtCheckPoint = false;  // a run is in progress and holds at a check point because of the pause;
                                  // Status.CurrentFile/TotalFiles say where ("Paused at file N of M")
  bool ShuttingDown = false;
  TConfirmType ConfirmResult = TConfirmType::Confirmed;  // Waiting: a rule asks for confirmation
  int TotalItems = 0;        // rules in the current or last queue
  int FailedItems = 0;       // of them, runs that failed
  TDateTime LastSync = 0;    // when the current or last queue started
  // The last rule run that actually ran, whatever its result, and its rule: Home's "Last Sync
  // Time". Survives a restart; Result NotRun and Finished 0 when no rule ever ran.
  TRunOutcome LastRun;
  std::string LastRunRule;
  TRunOutcome CurrentRun;    // counts of the rule being synced so far (Result NotRun until it ends)
  std::uint64_t LogSequence = 0;  // sequence number of the newest log entry; see LogSince
  std::vector<TRuleSummary> Rules;  // in list order
};

}  // namespace orvel
