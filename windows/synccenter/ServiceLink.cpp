/*
 * Implements the Sync Center link directly on a service, turning snapshots into change signals.
 * The constructor takes a first snapshot and log sequence and wires the poll timer to Poll. Each
 * poll compares the new snapshot with the last, fetches log entries added since the last sequence,
 * and emits StatusChanged every time and the other signals only on change. The actions go to the
 * service, with run requests sent through the timer when one is given.
 */
#include "windows/synccenter/ServiceLink.h"

#include "engine/service/SyncTimer.h"

namespace orvel::windows {

namespace {

// Equal only when every listed field matches at every position; of LastOutcome only Finished is
// compared.
bool SameRuleRows(const std::vector<TRuleSummary>& a, const std::vector<TRuleSummary>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].Identifier != b[i].Identifier || a[i].Name != b[i].Name || a[i].Description != b[i].Description ||
        a[i].LocationCount != b[i].LocationCount || a[i].LastSyncDateTime != b[i].LastSyncDateTime ||
        a[i].MassDeletionHeld != b[i].MassDeletionHeld || a[i].MassDeletionCount != b[i].MassDeletionCount ||
        a[i].MassDeletionLocation != b[i].MassDeletionLocation ||
        a[i].LastOutcome.Finished != b[i].LastOutcome.Finished)
      return false;
  return true;
}

}  // namespace

TServiceLink::TServiceLink(TSyncService& service, TSyncTimer* timer, QObject* parent)
    : TSyncCenterLink(parent), service_(service), timer_(timer) {
  // Snapshot() has a value before the first poll, and log entries made before this point are never
  // sent as appended.
  last_ = service_.Snapshot();
  logSequence_ = last_.LogSequence;
  connect(&poll_, &QTimer::timeout, this, &TServiceLink::Poll);
}

void TServiceLink::Start(int intervalMs) { poll_.start(intervalMs); }

void TServiceLink::Poll() {
  TServiceSnapshot now = service_.Snapshot();
  // The first poll always reports the rules, although last_ already holds them.
  const bool rulesChanged = first_ || !SameRuleRows(now.Rules, last_.Rules);
  // Only the change into Waiting asks, so a wait over many polls signals once; a wait present at
  // the first poll also asks.
  const bool asks = now.ConfirmResult == TConfirmType::Waiting &&
                    (first_ || last_.ConfirmResult != TConfirmType::Waiting);
  std::vector<TLog> entries;
  // LogSince runs only when the sequence moved.
  if (now.LogSequence != logSequence_) entries = service_.LogSince(logSequence_);
  logSequence_ = now.LogSequence;
  first_ = false;
  // last_ is set before the signals, so a slot that calls Snapshot() sees the snapshot the signal
  // carries.
  last_ = std::move(now);
  emit StatusChanged(last_);
  if (!entries.empty()) emit LogAppended(entries);
  if (rulesChanged) emit RulesChanged(last_.Rules);
  if (asks) {
    const int position = last_.CurrentQueued;
    // The rule is -1 when CurrentQueued lies outside the queue.
    const int rule = position >= 0 && position < static_cast<int>(last_.Queue.size()) ? last_.Queue[position] : -1;
    emit ConfirmationRequested(position, rule);
  }
}

void TServiceLink::SyncNow() { service_.SyncAllNow(); }

bool TServiceLink::RunRules(const std::vector<int>& ruleIndexes) {
  // Refused for an empty list or while a sync runs.
  if (ruleIndexes.empty() || service_.SyncInProgress()) return false;
  // With a timer the rules are queued to run now; without one only the queue request is filled.
  if (timer_)
    timer_->ImmediateQueue(ruleIndexes, TSyncMode::Force);
  else
    service_.RequestQueue(ruleIndexes, TSyncMode::Force);
  return true;
}

bool TServiceLink::Confirm() {
  // Confirm and Discard act only while the service waits for an answer; otherwise they return
  // false and change nothing.
  if (service_.ConfirmResult() != TConfirmType::Waiting) return false;
  service_.SetConfirmResult(TConfirmType::Confirmed);
  return true;
}

bool TServiceLink::Discard() {
  if (service_.ConfirmResult() != TConfirmType::Waiting) return false;
  service_.SetConfirmResult(TConfirmType::Canceled);
  return true;
}

bool TServiceLink::StopSync() {
  // Stop sets the request only while a sync runs; the run ends at its next check point.
  if (!service_.SyncInProgress()) return false;
  service_.SetSyncStopRequested(true);
  return true;
}

void TServiceLink::Pause() { service_.SetPaused(true); }
void TServiceLink::Resume() { service_.SetPaused(false); }

std::optional<TSyncItem> TServiceLink::RuleCopy(const std::string& identifier) const {
  return service_.RuleCopy(identifier);
}

TServiceLink::TRuleChange TServiceLink::AddRule(TSyncItem rule) { return service_.AddRuleChecked(std::move(rule)); }

TServiceLink::TRuleChange TServiceLink::ReplaceRule(TSyncItem edited) {
  return service_.ReplaceRule(std::move(edited));
}

TServiceLink::TRuleChange TServiceLink::DeleteRule(const std::string& identifier) {
  return service_.DeleteRuleChecked(identifier);
}

TServiceLink::TRuleChange TServiceLink::ConfirmMassDeletion(const std::string& identifier) {
  TRuleChange change = service_.AllowMassDeletionOnce(identifier);
  // When the service accepts the change, the rule is queued by its index through RunRules.
  if (change) RunRules({service_.FindRuleIndex(identifier)});
  return change;
}

TServiceLink::TRuleChange TServiceLink::RestoreMissing(const std::string& identifier) {
  TRuleChange change = service_.RestoreMissing(identifier);
  if (change) RunRules({service_.FindRuleIndex(identifier)});
  return change;
}

void TServiceLink::ClearLogs() { service_.ClearLogs(); }

}  // namespace orvel::windows
