/*
 * Passes each user action to the sync service or the timer, then calls Changed, which wakes the
 * monitor's watcher, when a monitor was given, so the change shows without waiting for its
 * timeout. Actions that need a running sync or a waiting confirmation check that here and return
 * false without touching the engine. Rule operations return the service's result unchanged and
 * call Changed even when it refused.
 */
#include "shell/EngineController.h"

#include "engine/service/SyncTimer.h"
#include "shell/EngineMonitor.h"

namespace orvel::shell {

TEngineController::TEngineController(TSyncService& service, TSyncTimer& timer, TEngineMonitor* monitor)
    : service_(service), timer_(timer), monitor_(monitor) {}

void TEngineController::Changed() {
  if (monitor_) monitor_->Refresh();
}

void TEngineController::SyncNow() {
  service_.SyncAllNow();
  Changed();
}

bool TEngineController::RunRules(const std::vector<int>& ruleIndexes) {
  // An empty list or a running sync queues nothing, and then Changed is not called either.
  if (ruleIndexes.empty() || service_.SyncInProgress()) return false;
  timer_.ImmediateQueue(ruleIndexes, TSyncMode::Force);
  Changed();
  return true;
}

bool TEngineController::Answer(TConfirmType answer) {
  // Only a running sync whose confirmation result is still Waiting takes an answer; a second click
  // after the first answer set Confirmed finds no Waiting and returns false with nothing changed.
  if (!service_.SyncInProgress() || service_.ConfirmResult() != TConfirmType::Waiting) return false;
  service_.SetConfirmResult(answer);
  Changed();
  return true;
}

bool TEngineController::Confirm() { return Answer(TConfirmType::Confirmed); }
bool TEngineController::Discard() { return Answer(TConfirmType::Canceled); }

bool TEngineController::StopSync() {
  if (!service_.SyncInProgress()) return false;
  service_.SetSyncStopRequested(true);
  Changed();
  return true;
}

void TEngineController::Pause() {
  timer_.Pause();
  Changed();
}

void TEngineController::Resume() {
  timer_.Resume();
  Changed();
}

bool TEngineController::Paused() const { return timer_.Paused(); }

std::optional<TSyncItem> TEngineController::RuleCopy(const std::string& identifier) const {
  return service_.RuleCopy(identifier);
}

TEngineController::TRuleChange TEngineController::AddRule(TSyncItem rule) {
  auto result = service_.AddRuleChecked(std::move(rule));
  Changed();
  return result;
}

TEngineController::TRuleChange TEngineController::ReplaceRule(TSyncItem edited) {
  auto result = service_.ReplaceRule(std::move(edited));
  Changed();
  return result;
}

TEngineController::TRuleChange TEngineController::DeleteRule(const std::string& identifier) {
  auto result = service_.DeleteRuleChecked(identifier);
  Changed();
  return result;
}

TEngineController::TRuleChange TEngineController::MoveRule(int from, int to) {
  auto result = service_.MoveRule(from, to);
  Changed();
  return result;
}

TEngineController::TRuleChange TEngineController::ConfirmMassDeletion(const std::string& identifier) {
  TRuleChange result = service_.AllowMassDeletionOnce(identifier);
  // The rule is queued only when the service accepted the request, by the index looked up after
  // the change.
  if (result) timer_.ImmediateQueue({service_.FindRuleIndex(identifier)}, TSyncMode::Force);
  Changed();
  return result;
}

TEngineController::TRuleChange TEngineController::RestoreMissing(const std::string& identifier) {
  TRuleChange result = service_.RestoreMissing(identifier);
  // Same order as ConfirmMassDeletion: clear the hold through the service first, then queue that
  // one rule by its current index.
  if (result) timer_.ImmediateQueue({service_.FindRuleIndex(identifier)}, TSyncMode::Force);
  Changed();
  return result;
}

void TEngineController::ClearLogs() {
  service_.ClearLogs();
  Changed();
}

}  // namespace orvel::shell
