/*
 * Tells whether two engine snapshots differ in anything the windows show. SameSnapshot checks the
 * log sequence first, then SameStatus, which covers the status, transfer, queue, pause,
 * confirmation and count fields plus both run outcomes through SameOutcome, then SameRules, which
 * walks the rule summaries pair by pair. Each test is a chain of && comparisons, so it stops at
 * the first field that differs.
 */
#include "shell/SnapshotDiff.h"

#include <algorithm>

namespace orvel::shell {

bool SameOutcome(const TRunOutcome& a, const TRunOutcome& b) {
  return a.Result == b.Result && a.Copied == b.Copied && a.Deleted == b.Deleted && a.Failed == b.Failed &&
         a.Finished == b.Finished;
}

// The rule list and the log sequence are left out here; SameSnapshot adds them, so a caller can
// test the status alone.
bool SameStatus(const TServiceSnapshot& a, const TServiceSnapshot& b) {
  const TCurrentStatus& s = a.Status;
  const TCurrentStatus& t = b.Status;
  return s.TotalFiles == t.TotalFiles && s.CurrentFile == t.CurrentFile && s.TotalFolders == t.TotalFolders &&
         s.CurrentFolder == t.CurrentFolder && s.StatusName == t.StatusName && s.FileName == t.FileName &&
         s.FolderName == t.FolderName && s.WorkFileName == t.WorkFileName &&
         a.FTP.WorkingFTP == b.FTP.WorkingFTP && a.FTP.FTPWork == b.FTP.FTPWork &&
         a.FTP.FTPWorkCount == b.FTP.FTPWorkCount && a.Queue == b.Queue && a.CurrentQueued == b.CurrentQueued &&
         a.SyncInProgress == b.SyncInProgress && a.SyncStopRequested == b.SyncStopRequested &&
         a.Paused == b.Paused && a.HeldAtCheckPoint == b.HeldAtCheckPoint && a.ShuttingDown == b.ShuttingDown &&
         a.ConfirmResult == b.ConfirmResult &&
         a.TotalItems == b.TotalItems && a.FailedItems == b.FailedItems && a.LastSync == b.LastSync &&
         SameOutcome(a.CurrentRun, b.CurrentRun) && SameOutcome(a.LastRun, b.LastRun) &&
         a.LastRunRule == b.LastRunRule;
}

bool SameRules(const std::vector<TRuleSummary>& a, const std::vector<TRuleSummary>& b) {
  // The four-iterator std::equal returns false when the lengths differ, so an added or removed
  // rule counts as a change even if the shared part matches. Two empty lists are equal, and the
  // same rules in another order are not.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TRuleSummary& r, const TRuleSummary& s) {
    return r.Identifier == s.Identifier && r.Name == s.Name && r.Description == s.Description &&
           r.SyncSchedule == s.SyncSchedule &&
           r.RepeatType == s.RepeatType && r.RepeatEvery == s.RepeatEvery &&
           r.RequireConfirmation == s.RequireConfirmation && r.LastSyncDateTime == s.LastSyncDateTime &&
           r.LocationCount == s.LocationCount && r.AttemptsRan == s.AttemptsRan && r.MaxRetries == s.MaxRetries &&
           SameOutcome(r.LastOutcome, s.LastOutcome) && r.MassDeletionHeld == s.MassDeletionHeld &&
           r.MassDeletionCount == s.MassDeletionCount && r.MassDeletionLocation == s.MassDeletionLocation;
  });
}

bool SameSnapshot(const TServiceSnapshot& a, const TServiceSnapshot& b) {
  // Because && stops early, the rule vector is only walked when the log sequence and the status
  // already match.
  return a.LogSequence == b.LogSequence && SameStatus(a, b) && SameRules(a.Rules, b.Rules);
}

}  // namespace orvel::shell
