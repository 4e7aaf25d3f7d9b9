// The queue runner of the sync thread and the confirmation hand-over.
#include <stdexcept>

#include "engine/run/RuleRun.h"
#include "engine/run/RuleSchedule.h"
#include "engine/service/SyncService.h"
#include "util/Format.h"

namespace orvel {

void TSyncService::ClearQueue() { SetQueue({}); }

namespace {
// Set on the thread that runs the queue, for the time it runs: only that thread holds at a pause.
// Helper threads of a run (listing in parallel) only read and go on.
thread_local bool tRunsQueue = false;
}  // namespace

std::vector<int> TSyncService::DueRules() const {
  std::vector<int> due;
  // The time is read once, before the lock, so every rule is judged by IsDue at the same instant.
  const TDateTime now = GetTime();
  std::lock_guard guard(lock_);
  for (std::size_t i = 0; i < rules_.size(); ++i)
    if (rules_[i].IsDue(now)) due.push_back(static_cast<int>(i));
  return due;
}

bool TSyncService::StartSync() {
  std::vector<int> due;
  // Force queues every rule in list order; otherwise only the rules that are due now.
  if (SyncMode() == TSyncMode::Force) {
    due.resize(static_cast<std::size_t>(RuleCount()));
    for (std::size_t i = 0; i < due.size(); ++i) due[i] = static_cast<int>(i);
  } else {
    due = DueRules();
  }
  // A check that finds nothing due leaves no trace: not in the log, not in the last sync time.
  if (due.empty()) return false;
  SetQueue(std::move(due));
  // Runs the whole queue on this thread before returning.
  SyncQueue();
  return true;
}

void TSyncService::SyncAllNow() {
  std::vector<int> all(static_cast<std::size_t>(RuleCount()));
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  {
    std::lock_guard guard(lock_);
    // Replaces any request not yet taken; the sync thread picks it up through TakeQueueRequest.
    queueRequest_.emplace(std::move(all), TSyncMode::Force);
    // Only this kind of request lets rules ask for confirmation; RequestQueue clears the flag.
    queueRequestAsks_ = true;
  }
  AddLog("Initiating immediate sync", "Every rule is synced now, whatever its schedule.", TLogMode::Information);
  changes_.Notify();
}

bool TSyncService::QueueRequested() const {
  std::lock_guard guard(lock_);
  return queueRequest_.has_value();
}

bool TSyncService::SyncStopRequested() const {
  // Every stop check is also a pause point for the queue thread, so a run can be held wherever it
  // checks for a stop.
  PauseCheckPoint();
  return syncStopRequested_;
}

void TSyncService::SetSyncStopRequested(bool value) {
  {
    std::lock_guard guard(lock_);
    syncStopRequested_ = value;
  }
  // Wakes a run held at a pause so that it sees the new value.
  pauseChanged_.notify_all();
  changes_.Notify();
}

void TSyncService::PauseCheckPoint() const {
  if (!tRunsQueue) return;
  std::unique_lock guard(lock_);
  // A pending stop takes precedence over a pause, so a run asked to stop never holds.
  if (!paused_ || syncStopRequested_) return;
  // True only while the thread waits here; the snapshot shows it as held at a check point.
  heldAtCheckPoint_ = true;
  changes_.Notify();
  // The wait ends when the pause is lifted or a stop is asked; SetSyncStopRequested,
  // ResetSyncStopRequested and BeginShutdown all notify pauseChanged_.
  pauseChanged_.wait(guard, [this] { return !paused_ || syncStopRequested_; });
  heldAtCheckPoint_ = false;
  guard.unlock();
  // Watchers are told after the lock is released.
  changes_.Notify();
}

void TSyncService::SyncQueue() {
  SetSyncInProgress(true);
  ResetSyncStopRequested();
  SetFTPProgress({});
  tRunsQueue = true;
  // The guard clears the flag also when an exception leaves RunQueuedRule and this function.
  struct TRunsQueueEnd {
    ~TRunsQueueEnd() { tRunsQueue = false; }
  } runsQueueEnd;
  UpdateCurrentStatus([](TCurrentStatus& status) {
    status.Clear();
    status.StatusName = "Starting Sync";
  });
  const std::vector<int> queue = Queue();
  SetTotalItems(static_cast<int>(queue.size()));
  SetFailedItems(0);
  SetLastSync(GetTime());
  // A stop ends the loop before the next rule; while paused, this check holds the thread between
  // rules.
  for (std::size_t i = 0; i < queue.size() && !SyncStopRequested(); ++i) {
    SetCurrentQueued(static_cast<int>(i));
    RunQueuedRule(i, queue);
  }
  tRunsQueue = false;
  EndSync();
  std::lock_guard guard(lock_);
  // The confirmation permission belongs to one queue; the next queue asks only if its own request
  // allowed it.
  queueAsks_ = false;
}

// The run works on a copy of the rule, so the list that other threads read is written only here,
// under the lock; rule operations are refused while a sync runs, so nothing else changed it.
void TSyncService::RunQueuedRule(std::size_t position, const std::vector<int>& queue) {
  const int index = queue[position];
  std::optional<TSyncItem> rule;
  {
    std::lock_guard guard(lock_);
    // The counts start at zero for each rule; CountCopied, CountDeleted and CountFailed add to
    // them during the run.
    currentRun_ = {};
    runningRule_.clear();
    // A bad index leaves `rule` empty; the try block below turns that into a logged error.
    if (index >= 0 && index < static_cast<int>(rules_.size())) {
      runningRule_ = rules_[static_cast<std::size_t>(index)].Name;
      // The run takes the indexes instead of a copy of them (they are the bulk of a big rule's
      // memory); they come back with the rest of its results below.
      TSyncItem& stored = rules_[static_cast<std::size_t>(index)];
      std::vector<TSyncFolder> indexes(stored.Locations.size());
      // The indexes are moved out before the copy, so the copy does not duplicate them; the stored
      // locations are left without their indexes.
      for (std::size_t l = 0; l < indexes.size(); ++l) indexes[l].TakeIndexFrom(stored.Locations[l]);
      try {
        rule = stored;
      } catch (...) {
        // If the copy fails, the indexes are put back before the exception goes on, so the stored
        // rule is as it was.
        for (std::size_t l = 0; l < indexes.size(); ++l) stored.Locations[l].TakeIndexFrom(indexes[l]);
        throw;
      }
      for (std::size_t l = 0; l < indexes.size(); ++l) {
        rule->Locations[l].TakeIndexFrom(indexes[l]);
        // IndexLent marks a stored location whose index the run now holds.
        stored.Locations[l].IndexLent = true;
      }
    }
  }
  TRunResult result = TRunResult::Error;
  try {
    if (!rule)
      throw std::out_of_range("The queue names rule " + std::to_string(index) + ", which does not exist.");
    bool asks = false;
    {
      std::lock_guard guard(lock_);
      // Read under the lock, once for each rule.
      asks = queueAsks_;
    }
    // Outside Force the schedule decides; in Force the rule asks first only when both the request
    // and the rule call for confirmation.
    if (SyncMode() != TSyncMode::Force)
      result = TRuleSchedule(*this).SyncTimerIntervals(*rule);
    else if (asks && rule->RequireConfirmation && WaitForConfirmation() != TConfirmType::Confirmed)
      result = TRunResult::NotRun;  // declined now; the schedule stays as it was
    else
      result = TRuleRun(*this).Syncronise(*rule);
  } catch (const std::exception& error) {
    // Any exception counts as Error; the loop in SyncQueue goes on with the next rule.
    result = TRunResult::Error;
    AddLog(LogTitle::Exception, error.what(), TLogMode::Error);
    AddLog(LogTitle::CriticalError,
           Format("The sync process encountered a critical exception for rule \"%s\" (%d/%d) and was forcefully "
                  "interrupted",
                  {rule ? rule->Name : std::string(), static_cast<std::int64_t>(position + 1),
                   static_cast<std::int64_t>(queue.size())}),
           TLogMode::Error);
  }
  // The finish time is read before the lock is taken.
  const TDateTime now = GetTime();
  {
    std::lock_guard guard(lock_);
    currentRun_.Result = result;
    currentRun_.Finished = now;
    if (rule) {
      // Only these fields and the locations are written back; every other field of the copy is
      // dropped.
      TSyncItem& stored = rules_[static_cast<std::size_t>(index)];
      stored.Identifier = rule->Identifier;
      stored.LastSyncDateTime = rule->LastSyncDateTime;
      stored.LastScanMs = rule->LastScanMs;
      stored.MassDeletionHeld = rule->MassDeletionHeld;
      stored.MassDeletionCount = rule->MassDeletionCount;
      stored.MassDeletionLocation = rule->MassDeletionLocation;
      stored.MassDeletionAllowed = rule->MassDeletionAllowed;
      stored.AttemptsRan = rule->AttemptsRan;
      // Element by element: a reference to a location taken before the run stays valid.
      for (std::size_t l = 0; l < stored.Locations.size() && l < rule->Locations.size(); ++l)
        stored.Locations[l] = std::move(rule->Locations[l]);
      // Grown to the rule count when needed; an index that never ran holds a default outcome,
      // which is also what LastOutcome gives for an out-of-range index.
      if (outcomes_.size() < rules_.size()) outcomes_.resize(rules_.size());
      // A NotRun result, such as a declined confirmation, leaves the rule's outcome and the last
      // run as they were.
      if (result != TRunResult::NotRun) {
        outcomes_[static_cast<std::size_t>(index)] = currentRun_;
        lastRun_ = currentRun_;
        lastRunRule_ = rule->Name;
      }
    }
    runningRule_.clear();
  }
  changes_.Notify();
}

void TSyncService::RequestQueue(std::vector<int> queue, TSyncMode mode) {
  {
    std::lock_guard guard(lock_);
    // Replaces a pending request; rules of this queue never ask for confirmation.
    queueRequest_.emplace(std::move(queue), mode);
    queueRequestAsks_ = false;
  }
  changes_.Notify();
}

void TSyncService::TakeQueueRequest() {
  {
    std::lock_guard guard(lock_);
    // Without a request, the current queue and mode stay as they are.
    if (!queueRequest_) return;
    queue_ = std::move(queueRequest_->first);
    syncMode_ = queueRequest_->second;
    // The asking flag moves together with the queue, so RunQueuedRule reads the flag of the queue
    // it is running.
    queueAsks_ = queueRequestAsks_;
    queueRequest_.reset();
    queueRequestAsks_ = false;
  }
  changes_.Notify();
}

TRunOutcome TSyncService::LastOutcome(int index) const {
  std::lock_guard guard(lock_);
  // An index outside the list, or one not run yet in this process, gives a default outcome.
  return index >= 0 && index < static_cast<int>(outcomes_.size()) ? outcomes_[static_cast<std::size_t>(index)]
                                                                   : TRunOutcome{};
}

// Called once per file; each call also wakes watchers, which pace their snapshots with kWatchPace.
void TSyncService::CountCopied() {
  {
    std::lock_guard guard(lock_);
    ++currentRun_.Copied;
  }
  changes_.Notify();
}

void TSyncService::CountDeleted() {
  {
    std::lock_guard guard(lock_);
    ++currentRun_.Deleted;
  }
  changes_.Notify();
}

void TSyncService::CountFailed() {
  {
    std::lock_guard guard(lock_);
    ++currentRun_.Failed;
  }
  changes_.Notify();
}

void TSyncService::ResetSyncStopRequested() {
  {
    std::lock_guard guard(lock_);
    // shuttingDown_ stays set once a shutdown has begun, so the stop that EndSync cleared is
    // restored when the next run starts.
    syncStopRequested_ = shuttingDown_;
  }
  pauseChanged_.notify_all();
  changes_.Notify();
}

void TSyncService::BeginShutdown() {
  {
    std::lock_guard guard(lock_);
    shuttingDown_ = true;
    syncStopRequested_ = true;
    // Canceled ends a confirmation poll at its next check, so shutdown does not wait for the user.
    confirmed_ = TConfirmType::Canceled;
  }
  pauseChanged_.notify_all();
  changes_.Notify();
}

bool TSyncService::ShuttingDown() const {
  std::lock_guard guard(lock_);
  return shuttingDown_;
}

void TSyncService::EndSync() {
  SetCurrentQueued(-1);
  SetSyncInProgress(false);
  // The stop is cleared after the queue; a stop asked during it applied only to that queue.
  SetSyncStopRequested(false);
  {
    std::lock_guard guard(lock_);
    ftp_.WorkingFTP = false;
  }
  changes_.Notify();
}

TConfirmType TSyncService::WaitForConfirmation() {
  AddLog("Waiting for user input", "Waiting for user input of comfirmation requirement", TLogMode::Information);
  {
    std::lock_guard guard(lock_);
    // During shutdown the answer is Canceled at once and the loop below does not run.
    confirmed_ = shuttingDown_ ? TConfirmType::Canceled : TConfirmType::Waiting;
  }
  changes_.Notify();
  // Polls every 100 ms through the service's clock, so a test clock drives the wait; another
  // thread ends it by changing the result.
  const auto clock = Clock();
  while (ConfirmResult() == TConfirmType::Waiting) clock->Sleep(std::chrono::milliseconds(100));
  const TConfirmType answer = ConfirmResult();
  // The answer is logged as the ordinal of its enum value.
  AddLog("User responded", "The user responded with " + std::to_string(Ordinal(answer)), TLogMode::Information);
  return answer;
}

}  // namespace orvel
