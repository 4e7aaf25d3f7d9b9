// The queue runner of the sync thread and the confirmation hand-over.
#include <stdexcept>

#include "engine/service/SyncService.h"
#include "util/Format.h"

namespace orvel {

void TSyncService::ClearQueue() { SetQueue({}); }

void TSyncService::StartSync() {
  // Every rule index in list order: with 3 rules the queue is {0, 1, 2}.
  std::vector<int> all(static_cast<std::size_t>(RuleCount()));
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  SetQueue(std::move(all));
  SyncQueue();
}

void TSyncService::SyncQueue() {
  SetSyncInProgress(true);
  // Clears a stop left from an earlier request, but keeps one while a shutdown is under way (see
  // ResetSyncStopRequested).
  ResetSyncStopRequested();
  SetFTPProgress({});
  UpdateCurrentStatus([](TCurrentStatus& status) {
    status.Clear();
    status.StatusName = "Starting Sync";
  });
  // A local copy, so the loop runs the queue as it was when the run began.
  const std::vector<int> queue = Queue();
  SetTotalItems(static_cast<int>(queue.size()));
  SetFailedItems(0);
  SetLastSync(GetTime());
  // The stop request is checked before each rule, not inside one started here.
  for (std::size_t i = 0; i < queue.size() && !SyncStopRequested(); ++i) {
    SetCurrentQueued(static_cast<int>(i));
    std::string name;
    try {
      // A bad index becomes an exception, so it is logged like any other failure of that rule,
      // with an empty name.
      if (queue[i] < 0 || queue[i] >= RuleCount())
        throw std::out_of_range("The queue names rule " + std::to_string(queue[i]) + ", which does not exist.");
      TSyncItem& rule = rules_[static_cast<std::size_t>(queue[i])];
      name = rule.Name;
      // In Force mode the rule is synchronised whatever its schedule; any other mode goes through
      // SyncTimerIntervals.
      if (SyncMode() == TSyncMode::Force)
        rule.Syncronise(*this);
      else
        rule.SyncTimerIntervals(*this);
    } catch (const std::exception& error) {
      // The error is logged and the loop goes on with the next rule.
      AddLog(LogTitle::Exception, error.what(), TLogMode::Error);
      AddLog(LogTitle::CriticalError,
             Format("The sync process encountered a critical exception for rule \"%s\" (%d/%d) and was forcefully "
                    "interrupted",
                    {name, static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(queue.size())}),
             TLogMode::Error);
    }
  }
  EndSync();
}

void TSyncService::ResetSyncStopRequested() {
  std::lock_guard guard(lock_);
  // A shutdown's stop survives the start of a new run, so starting cannot undo it.
  syncStopRequested_ = shuttingDown_;
}

void TSyncService::BeginShutdown() {
  std::lock_guard guard(lock_);
  shuttingDown_ = true;
  syncStopRequested_ = true;
  // Canceled ends a WaitForConfirmation poll at its next check, and makes a later call return at
  // once.
  confirmed_ = TConfirmType::Canceled;
}

bool TSyncService::ShuttingDown() const {
  std::lock_guard guard(lock_);
  return shuttingDown_;
}

void TSyncService::EndSync() {
  SetCurrentQueued(-1);
  SetSyncInProgress(false);
  // The stop flag is cleared only after the run, so the next run starts without it.
  SetSyncStopRequested(false);
  std::lock_guard guard(lock_);
  ftp_.WorkingFTP = false;
}

TConfirmType TSyncService::WaitForConfirmation() {
  AddLog("Waiting for user input", "Waiting for user input of comfirmation requirement", TLogMode::Information);
  {
    std::lock_guard guard(lock_);
    confirmed_ = shuttingDown_ ? TConfirmType::Canceled : TConfirmType::Waiting;
  }
  const auto clock = Clock();
  while (ConfirmResult() == TConfirmType::Waiting) clock->Sleep(std::chrono::milliseconds(100));
  const TConfirmType answer = ConfirmResult();
  AddLog("User responded", "The user responded with " + std::to_string(Ordinal(answer)), TLogMode::Information);
  return answer;
}

}  // namespace orvel
