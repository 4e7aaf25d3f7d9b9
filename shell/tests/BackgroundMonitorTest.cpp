#include <gtest/gtest.h>

#include <QStringList>

#include "engine/service/ServiceSnapshot.h"
#include "shell/BackgroundMonitor.h"
#include "testsupport/QtPrint.h"

namespace orvel::shell {
namespace {

constexpr TDateTime kStart = 46000.5;  // some afternoon
TDateTime At(double seconds) { return kStart + seconds / 86400.0; }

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

struct Settings {
  bool success, fail, confirm;
};

const QString kPartial = "Syncronisation partially completed";
const QString kSuccess = "Syncronisation successfull";
const QString kConfirm = "Your confirmation is required";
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

TEST(BackgroundMonitorTest, TableOfTransitions) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TBackgroundMonitor monitor;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.second);
      TMonitorInput input;
      input.SyncInProgress = step.inProgress;
      input.ConfirmResult = step.confirm;
      input.CurrentQueued = step.queued;
      input.RunStarted = step.runStarted < 0 ? 0 : At(step.runStarted);
      input.TotalItems = step.total;
      input.FailedItems = step.failed;
      input.SuccessNotifications = c.settings.success;
      input.FailNotifications = c.settings.fail;
      input.ConfirmNotifications = c.settings.confirm;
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
  auto actions = monitor.OnBackground(input, At(0));
  ASSERT_EQ(actions.Toasts.size(), 1u);
  EXPECT_EQ(actions.Toasts[0], (TToast{kConfirm, "Please confirm syncing this rule by opening the Sync Center."}));
  EXPECT_EQ(monitor.ConfirmationID(), 0);

  input.SyncInProgress = false;
  input.ConfirmResult = TConfirmType::Confirmed;
  input.FailedItems = 1;
  actions = monitor.OnBackground(input, At(1));
  ASSERT_EQ(actions.Toasts.size(), 1u);
  EXPECT_EQ(actions.Toasts[0], (TToast{kPartial, "Syncronisation completed with a success rate of 3/4."}));
  EXPECT_EQ(monitor.ConfirmationID(), -1);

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TServiceSnapshot snapshot;
    snapshot.LastSync = started;
    snapshot.TotalItems = 2;
    snapshot.FailedItems = c.engineFailed;
    snapshot.Queue = {1, 0};
    snapshot.Rules.resize(2);
    snapshot.Rules[1].LastOutcome = {c.result, 3, 0, c.failedFiles, At(c.finished)};
    snapshot.Rules[0].LastOutcome = {TRunResult::Completed, 1, 0, 0, At(1)};
    EXPECT_EQ(FailedRulesOfRun(snapshot), c.expected);
    const TMonitorInput input = MonitorInput(snapshot, true, false, true);
    EXPECT_EQ(input.FailedItems, c.expected);
    EXPECT_EQ(input.RunStarted, started);
    EXPECT_TRUE(input.SuccessNotifications);
    EXPECT_FALSE(input.FailNotifications);
  }
}

}  // namespace
}  // namespace orvel::shell
