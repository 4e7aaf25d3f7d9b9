/*
 * Tests the tray's background monitor. A table of timed looks at the engine checks the icon kind
 * and the toast titles that each look yields. Further tests check the toast texts, how
 * MonitorInput derives the failed and held counts from a snapshot, that a pause outranks every
 * other icon state, and that a held deletion asks once until it is decided.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "engine/service/ServiceSnapshot.h"
#include "shell/BackgroundMonitor.h"
#include "testsupport/QtPrint.h"

namespace orvel::shell {
namespace {

// TDateTime counts days, so At adds seconds as fractions of a day; for example, At(6) is kStart +
// 6/86400.
constexpr TDateTime kStart = 46000.5;  // some afternoon
TDateTime At(double seconds) { return kStart + seconds / 86400.0; }

// queued becomes CurrentQueued, the queue position the monitor is shown. In the table it is -1
// whenever no run is in progress.
struct Step {
  double second;  // when the look happens
  bool inProgress;
  TConfirmType confirm;
  int queued;
  double runStarted;  // second the run started; < 0: no run yet
  int total;
  int failed;
  TWorkKind kind;
  QStringList toasts;  // titles
};

// The fields are given in table order and map to SuccessNotifications, FailNotifications and
// ConfirmNotifications.
struct Settings {
  bool success, fail, confirm;
};

// The tests compare titles exactly, so these strings must match the monitor's output letter for
// letter.
const QString kPartial = "Syncronisation partially completed";
const QString kSuccess = "Syncronisation successfull";
const QString kConfirm = "Your confirmation is required";
// One-letter aliases keep each table row on one line.
constexpr auto W = TConfirmType::Waiting;
constexpr auto C = TConfirmType::Confirmed;
constexpr auto X = TConfirmType::Canceled;
constexpr auto Idle = TWorkKind::Default;
constexpr auto Busy = TWorkKind::Working;
constexpr auto Attn = TWorkKind::Notification;

struct Case {
  const char* name;
  Settings settings;
  std::vector<Step> steps;
};

// Each case is a sequence of looks at the engine; every look states the icon and the toasts
// (by title) it must give.
const std::vector<Case> kCases = {
    {"a run with a confirmation: icon follows, one toast per request, success at the end",
     {true, true, true},
     {{0, false, C, -1, -1, 0, 0, Idle, {}},
      {1, true, C, 0, 1, 2, 0, Busy, {}},
      {2, true, W, 0, 1, 2, 0, Attn, {kConfirm}},
      {30, true, W, 0, 1, 2, 0, Attn, {}},
      {60, true, W, 0, 1, 2, 0, Attn, {}},
      {61, true, C, 0, 1, 2, 0, Busy, {}},
      {62, true, W, 1, 1, 2, 0, Attn, {kConfirm}},
      {63, true, X, 1, 1, 2, 0, Busy, {}},
      {64, false, X, -1, 1, 2, 0, Idle, {kSuccess}},
      {65, false, X, -1, 1, 2, 0, Idle, {}}}},
    {"every rule failed: one partial toast",
     {false, true, true},
     {{0, true, C, 0, 0, 3, 0, Busy, {}}, {9, false, C, -1, 0, 3, 3, Idle, {kPartial}}}},
    {"two runs ending within 5 s: only the first toasts; later ones after more than 5 whole s",
     {true, true, false},
     {{0, true, C, 0, 0, 1, 0, Busy, {}},
      {1, false, C, -1, 0, 1, 0, Idle, {kSuccess}},
      {2, true, C, 0, 2, 1, 0, Busy, {}},
      {3, false, C, -1, 2, 1, 1, Idle, {}},
      {4, true, C, 0, 4, 1, 0, Busy, {}},
      {6.9, false, C, -1, 4, 1, 0, Idle, {}},  // 5.9 s after the toast: 5 whole seconds
      {7, true, C, 0, 7, 1, 0, Busy, {}},
      {7.5, false, C, -1, 7, 1, 0, Idle, {kSuccess}}}},
    {"success toasts off, no failures: no toast",
     {false, true, true},
     {{0, true, C, 0, 0, 2, 0, Busy, {}}, {10, false, C, -1, 0, 2, 0, Idle, {}}}},
    {"confirmation toasts off: attention icon without toast",
     {false, false, false},
     {{0, true, W, 0, 0, 1, 0, Attn, {}}, {50, true, W, 0, 0, 1, 0, Attn, {}}, {51, true, C, 0, 0, 1, 0, Busy, {}}}},
    {"a run that began and ended between two looks still toasts",
     {true, true, true},
     {{0, false, C, -1, -1, 0, 0, Idle, {}},
      {10, false, C, -1, 5, 2, 1, Idle, {kPartial}},
      {20, false, C, -1, 5, 2, 1, Idle, {}}}},
    {"a new request at another position, its predecessor answered between two looks",
     {false, false, true},
     {{0, true, W, 0, 0, 2, 0, Attn, {kConfirm}}, {10, true, W, 1, 0, 2, 0, Attn, {kConfirm}}}},
};

// The monitor must carry state from look to look. In the first case a Waiting confirmation toasts
// once at queue position 0, stays quiet at 30 s and 60 s, and toasts again at 62 s only because
// the position changed to 1. The last case gives a new toast when the position moves from 0 to 1
// with both looks Waiting.
TEST(BackgroundMonitorTest, TableOfTransitions) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new monitor, so no case's earlier toasts or runs leak into the next.
    TBackgroundMonitor monitor;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.second);
      TMonitorInput input;
      input.SyncInProgress = step.inProgress;
      input.ConfirmResult = step.confirm;
      input.CurrentQueued = step.queued;
      // A run start of -1 becomes 0, meaning no run yet. The sixth case expects a changed
      // RunStarted alone, from 0 to At(5) with SyncInProgress false at both looks, to report the
      // run that ended between them.
      input.RunStarted = step.runStarted < 0 ? 0 : At(step.runStarted);
      input.TotalItems = step.total;
      input.FailedItems = step.failed;
      input.SuccessNotifications = c.settings.success;
      input.FailNotifications = c.settings.fail;
      input.ConfirmNotifications = c.settings.confirm;
      // The time is passed separately from the input because toasts are spaced out. In the third
      // case the toast comes at 1 s. The run ending at 3 s gets none, although it failed. At 6.9
      // s, 5.9 s later, only 5 whole seconds have passed, so there is still none. At 7.5 s, 6
      // whole seconds have passed, and a success toast appears.
      const TBackgroundActions actions = monitor.OnBackground(input, At(step.second));
      EXPECT_EQ(actions.WorkKind, step.kind);
      QStringList titles;
      for (const TToast& toast : actions.Toasts) titles << toast.Title;
      EXPECT_EQ(titles, step.toasts);
    }
  }
}

TEST(BackgroundMonitorTest, ToastTexts) {
  TBackgroundMonitor monitor;
  TMonitorInput input;
  input.SyncInProgress = true;
  input.ConfirmResult = TConfirmType::Waiting;
  input.CurrentQueued = 0;
  input.TotalItems = 4;
  input.SuccessNotifications = true;
  // The Waiting rule sits at queue position 0, and ConfirmationID reports that position.
  auto actions = monitor.OnBackground(input, At(0));
  ASSERT_EQ(actions.Toasts.size(), 1u);
  EXPECT_EQ(actions.Toasts[0], (TToast{kConfirm, "Please confirm syncing this rule by opening the Sync Center."}));
  EXPECT_EQ(monitor.ConfirmationID(), 0);

  input.SyncInProgress = false;
  input.ConfirmResult = TConfirmType::Confirmed;
  input.FailedItems = 1;
  actions = monitor.OnBackground(input, At(1));
  ASSERT_EQ(actions.Toasts.size(), 1u);
  // The rate is computed as (TotalItems − FailedItems)/TotalItems, which here is 3/4. Once the run
  // ends, ConfirmationID falls back to -1.
  EXPECT_EQ(actions.Toasts[0], (TToast{kPartial, "Syncronisation completed with a success rate of 3/4."}));
  EXPECT_EQ(monitor.ConfirmationID(), -1);

  // A fresh monitor is used so that the first monitor's toast at At(1) cannot suppress this one.
  // The input still carries TotalItems 4 and the Confirmed result from above.
  TBackgroundMonitor fresh;
  input.SyncInProgress = true;
  fresh.OnBackground(input, At(0));
  input.SyncInProgress = false;
  input.FailedItems = 0;
  actions = fresh.OnBackground(input, At(1));
  ASSERT_EQ(actions.Toasts.size(), 1u);
  EXPECT_EQ(actions.Toasts[0], (TToast{kSuccess, "Syncronisation completed successfully."}));
}

// The failed count of a run comes from the rules' outcomes of that run.
TEST(BackgroundMonitorTest, FailedRulesOfRunCountsOnlyThisRunsOutcomes) {
  // LastSync is the start of the run. Queue {1, 0} puts both rules in it. Rule 0 always completed
  // cleanly at At(1), so only rule 1 decides the count.
  const TDateTime started = At(0);
  const struct {
    const char* name;
    TRunResult result;
    int failedFiles;
    double finished;  // seconds after the start; < 0: before it
    int engineFailed;
    int expected;
  } cases[] = {
      {"completed", TRunResult::Completed, 0, 5, 0, 0},
      {"completed with a file that could not be copied", TRunResult::Completed, 1, 5, 0, 1},
      {"failed", TRunResult::Failed, 0, 5, 1, 1},
      {"critical error, not counted by the engine", TRunResult::Error, 0, 5, 0, 1},
      {"stopped", TRunResult::Stopped, 0, 5, 0, 0},
      {"failure of an earlier run", TRunResult::Failed, 0, -5, 0, 0},
      {"not due", TRunResult::NotRun, 0, 0, 0, 0},
  };
  // The rows expect these results: Failed and Error count as failures, and so does Completed with
  // a failed file. Stopped and NotRun do not. Nothing counts whose outcome finished before the run
  // started, as in the -5 s row. The engine's own FailedItems plays no part; in the Error row it
  // is 0 and 1 is still expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TServiceSnapshot snapshot;
    snapshot.LastSync = started;
    snapshot.TotalItems = 2;
    snapshot.FailedItems = c.engineFailed;
    snapshot.Queue = {1, 0};
    snapshot.Rules.resize(2);
    // The fourth value in the outcome is the failed-file count from the row.
    snapshot.Rules[1].LastOutcome = {c.result, 3, 0, c.failedFiles, At(c.finished)};
    snapshot.Rules[0].LastOutcome = {TRunResult::Completed, 1, 0, 0, At(1)};
    EXPECT_EQ(FailedRulesOfRun(snapshot), c.expected);
    // The expectations show that the second and third arguments become SuccessNotifications and
    // FailNotifications, and that RunStarted is taken from LastSync.
    const TMonitorInput input = MonitorInput(snapshot, true, false, true);
    EXPECT_EQ(input.FailedItems, c.expected);
    EXPECT_EQ(input.RunStarted, started);
    EXPECT_TRUE(input.SuccessNotifications);
    EXPECT_FALSE(input.FailNotifications);
  }
}

// A pause shows in the icon whatever else goes on, and the tooltip says where a run holds.
TEST(BackgroundMonitorTest, PauseOutranksEveryOtherState) {
  const struct {
    const char* name;
    bool paused, inProgress, held;
    TConfirmType confirm;
    TWorkKind kind;
    QString toolTip;
  } cases[] = {
      {"idle", false, false, false, C, Idle, "Velmor Sync"},
      {"paused while idle", true, false, false, C, TWorkKind::Paused, "Velmor Sync - Paused"},
      {"paused, the run not yet at a check point", true, true, false, C, TWorkKind::Paused, "Velmor Sync - Paused"},
      {"paused, the run holding", true, true, true, C, TWorkKind::Paused, "Velmor Sync - Paused at file 41 of 120"},
      {"paused during a confirmation", true, true, false, W, TWorkKind::Paused, "Velmor Sync - Paused"},
      {"resumed", false, true, false, C, Busy, "Velmor Sync - Working"},
  };
  // One monitor serves every row, so the rows also check that the icon follows the pause as it
  // comes and goes, ending with Busy once resumed.
  TBackgroundMonitor monitor;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMonitorInput input;
    input.Paused = c.paused;
    input.SyncInProgress = c.inProgress;
    input.HeldAtCheckPoint = c.held;
    input.ConfirmResult = c.confirm;
    input.CurrentFile = 41;
    input.TotalFiles = 120;
    const TWorkKind kind = monitor.OnBackground(input, At(0)).WorkKind;
    EXPECT_EQ(kind, c.kind);
    // The tooltip names the file position, 41 of 120, only when the run is held at a check point.
    // A pause alone just says Paused.
    EXPECT_EQ(TrayToolTip(kind, input), c.toolTip);
  }
}

// A held rule asks once, naming the rule, the location and the count; a held rule is no failure.
TEST(BackgroundMonitorTest, AHeldRuleAsksOnceUntilItIsDecided) {
  // THeldRule is given as identifier, name, location and file count; the name, count and location
  // all appear in the toast text.
  const THeldRule docs{"d1", "Docs mirror", "/mnt/b/", 1602};
  const THeldRule all{"p2", "Photos", "all locations of \"Photos\"", 30};
  const QString kHeld = "A sync waits for your decision";
  const struct {
    double second;
    bool inProgress;
    double runStarted;
    int failed, held;
    std::vector<THeldRule> rules;
    QStringList toasts;
  } steps[] = {
      {0, true, 0, 0, 0, {}, {}},
      // The run ends with the rule held: a question, neither a failure nor a success.
      {10, false, 0, 0, 1, {docs}, {kHeld}},
      {20, false, 0, 0, 1, {docs}, {}},
      {30, true, 30, 0, 1, {docs}, {}},
      {40, false, 30, 0, 1, {docs, all}, {kHeld}},
      // Another rule failed beside the held one: that one toasts as before.
      {50, true, 50, 0, 1, {docs, all}, {}},
      {60, false, 50, 1, 1, {docs, all}, {kPartial}},
      // Decided (the hold went), then held again: asks again.
      {70, false, 50, 1, 1, {all}, {}},
      {80, false, 50, 1, 1, {docs, all}, {kHeld}},
  };
  // Traced through the steps: docs is asked about at 10 s. Photos joins at 40 s and is the only
  // one asked about then. At 60 s the failure gives a partial toast and no new question. Docs
  // leaves at 70 s and returns at 80 s, which asks again. That makes three held texts.
  TBackgroundMonitor monitor;
  std::vector<TToast> texts;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.second);
    TMonitorInput input;
    input.SyncInProgress = step.inProgress;
    input.RunStarted = At(step.runStarted);
    // There is one completed rule plus the failed ones, so a step with one failure reports a rate
    // of 1/2.
    input.TotalItems = 1 + step.failed;
    input.FailedItems = step.failed;
    input.HeldItems = step.held;
    input.Held = step.rules;
    input.SuccessNotifications = true;
    const TBackgroundActions actions = monitor.OnBackground(input, At(step.second));
    QStringList titles;
    for (const TToast& toast : actions.Toasts) {
      titles << toast.Title;
      if (toast.Title == kHeld) texts.push_back(toast);
    }
    EXPECT_EQ(titles, step.toasts);
  }
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].Text, "\"Docs mirror\" would delete 1602 files at \"/mnt/b/\". Nothing was deleted. Open the "
                           "Sync Center to choose what happens to them.");
  EXPECT_EQ(texts[1].Text, "\"Photos\" would delete 30 files at all locations of \"Photos\". Nothing was deleted. "
                           "Open the Sync Center to choose what happens to them.");

  // With confirmation toasts off the hold says nothing.
  TBackgroundMonitor quiet;
  TMonitorInput input;
  input.Held = {docs};
  input.ConfirmNotifications = false;
  EXPECT_TRUE(quiet.OnBackground(input, At(0)).Toasts.empty());
}

// From a snapshot: the held rule of the run is counted apart from the failed ones.
TEST(BackgroundMonitorTest, MonitorInputCountsHeldRulesApart) {
  // The engine counts 3 rules with 2 failed. Rule 0 failed but is held, so it leaves both counts:
  // the total goes from 3 to 2 and the failed count from 2 to 1. All outcomes finish after
  // LastSync, so every one belongs to this run.
  TServiceSnapshot snapshot;
  snapshot.LastSync = At(0);
  snapshot.TotalItems = 3;
  snapshot.FailedItems = 2;  // the engine counts the held run as failed
  snapshot.Queue = {0, 1, 2};
  snapshot.Paused = true;
  snapshot.HeldAtCheckPoint = true;
  snapshot.Status.CurrentFile = 7;
  snapshot.Status.TotalFiles = 9;
  snapshot.Rules.resize(3);
  snapshot.Rules[0] = {.Identifier = "a", .Name = "A", .LastOutcome = {TRunResult::Failed, 0, 0, 0, At(3)},
                       .MassDeletionHeld = true, .MassDeletionCount = 12, .MassDeletionLocation = "/x/"};
  snapshot.Rules[1].LastOutcome = {TRunResult::Failed, 0, 0, 0, At(4)};
  snapshot.Rules[2].LastOutcome = {TRunResult::Completed, 4, 0, 0, At(5)};
  const TMonitorInput input = MonitorInput(snapshot, true, true, true);
  EXPECT_EQ(input.HeldItems, 1);
  EXPECT_EQ(input.TotalItems, 2);
  EXPECT_EQ(input.FailedItems, 1);
  // A held entry is built from the rule's Identifier, Name, MassDeletionLocation and
  // MassDeletionCount.
  EXPECT_EQ(input.Held, (std::vector<THeldRule>{{"a", "A", "/x/", 12}}));
  EXPECT_TRUE(input.Paused);
  EXPECT_EQ(PausedText(input), "Paused at file 7 of 9");
}

}  // namespace
}  // namespace orvel::shell
