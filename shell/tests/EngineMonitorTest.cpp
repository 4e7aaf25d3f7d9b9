/*
 * Tests the engine monitor's signals and the controller's commands against a real engine that runs
 * its own sync thread in a temporary data folder. Start prepares one rule from folder a to folder
 * b and starts the engine. It then wraps the engine in a monitor and a controller and connects
 * every monitor signal to a lambda that appends to a recording vector. Tests poll those vectors
 * with WaitUntil, which keeps the event loop running while it waits. TearDown destroys the
 * controller, then the monitor, then the engine, the reverse of construction.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "engine/service/SyncTimer.h"
#include "engine/service/Engine.h"
#include "shell/EngineController.h"
#include "shell/EngineMonitor.h"
#include "shell/tests/ShellFixture.h"
#include "testsupport/TempDir.h"

namespace orvel::shell {
namespace {

using orvel::testing::TempDir;
using testing::WaitUntil;

// The monitor and the controller on a real engine with its sync thread, in a throwaway folder.
class EngineMonitorTest : public ::testing::Test {
protected:
  void Start(bool requireConfirmation) {
    // The rule is written while no sync thread runs. Only the engine started below runs it,
    // checking once every second.
    identifier = testing::PrepareDataFolder(data, root.path(), requireConfirmation);
    TEngineOptions options;
    options.Folders.LocalFolder = data;
    options.MoveLegacyData = false;
    engine = StartEngine(options);
    monitor = std::make_unique<TEngineMonitor>(*engine.Service);
    // The controller keeps a raw pointer to the monitor, so it must be destroyed before the
    // monitor, as TearDown does.
    controller = std::make_unique<TEngineController>(*engine.Service, *engine.Timer, monitor.get());
    QObject::connect(monitor.get(), &TEngineMonitor::ConfirmationRequested,
                     [this](int position, int rule) { confirmations.push_back({position, rule}); });
    QObject::connect(monitor.get(), &TEngineMonitor::RunFinished,
                     [this](const TQueueRunOutcome& outcome) { runs.push_back(outcome); });
    QObject::connect(monitor.get(), &TEngineMonitor::LogAppended,
                     [this](const std::vector<TLog>& entries) { logBatches.push_back(entries); });
    QObject::connect(monitor.get(), &TEngineMonitor::StatusChanged,
                     [this](const TServiceSnapshot& snapshot) { statuses.push_back(snapshot); });
    QObject::connect(monitor.get(), &TEngineMonitor::RulesChanged,
                     [this](const std::vector<TRuleSummary>&) { ++rulesChanged; });
    // The signals are connected before the monitor starts, so signals raised from Start onward are
    // recorded.
    monitor->Start();
  }

  void TearDown() override {
    controller.reset();
    monitor.reset();
    // engine.Service is empty when a test failed before Start, and then there is no engine to shut
    // down.
    if (engine.Service) ShutdownEngine(engine);
  }

  bool Logged(const std::string& title) const {
    // Searches every batch received so far, so it stays true once the title has arrived in any
    // batch.
    for (const auto& batch : logBatches)
      for (const TLog& entry : batch)
        if (entry.Title == title) return true;
    return false;
  }

  TempDir root;
  std::string data = (root / "data").string() + "/";
  std::string identifier;
  TSyncEngine engine;
  std::unique_ptr<TEngineMonitor> monitor;
  std::unique_ptr<TEngineController> controller;
  std::vector<std::pair<int, int>> confirmations;
  std::vector<TQueueRunOutcome> runs;
  std::vector<std::vector<TLog>> logBatches;
  std::vector<TServiceSnapshot> statuses;
  int rulesChanged = 0;
};

TEST_F(EngineMonitorTest, ConfirmationRequestAnswerAndRunOutcome) {
  Start(true);
  ASSERT_TRUE(WaitUntil([&] { return !confirmations.empty(); }));
  EXPECT_EQ(confirmations.front(), std::make_pair(0, 0));
  EXPECT_TRUE(monitor->Snapshot().SyncInProgress);
  EXPECT_EQ(monitor->Snapshot().ConfirmResult, TConfirmType::Waiting);

  // While the rule waits, nothing that needs an idle engine is accepted.
  EXPECT_EQ(controller->DeleteRule(identifier).Outcome, TEngineController::TRuleChange::Result::SyncRunning);
  EXPECT_FALSE(controller->RunRules({0}));
  // The refused delete must leave the rule in the service.
  EXPECT_TRUE(engine.Service->RuleCopy(identifier).has_value());
  // Waits 400 ms with the request still open, so a monitor that announced the same request again
  // on later polls would add entries.
  QTest::qWait(400);
  EXPECT_EQ(confirmations.size(), 1u) << "one signal per request, however long it waits";

  ASSERT_TRUE(controller->Confirm());
  EXPECT_FALSE(controller->Confirm()) << "answered already";
  ASSERT_TRUE(WaitUntil([&] { return !runs.empty(); }));
  const TQueueRunOutcome& run = runs.front();
  EXPECT_EQ(run.TotalItems, 1);
  EXPECT_EQ(run.FailedItems, 0);
  ASSERT_EQ(run.Rules.size(), 1u);
  EXPECT_EQ(run.Rules[0].Identifier, identifier);
  EXPECT_EQ(run.Rules[0].Outcome.Result, TRunResult::Completed);
  EXPECT_EQ(run.Rules[0].Outcome.Copied, 1);
  EXPECT_TRUE(std::filesystem::exists(root / "b/report.txt"));
  EXPECT_GE(rulesChanged, 1) << "the rule's last sync time changed";
  EXPECT_FALSE(statuses.empty());

  // Every log entry arrives once, newest first within a batch, batches in order.
  ASSERT_TRUE(WaitUntil([&] { return Logged("Sync has finished."); }));
  // Each batch holds its newest entry first, so each batch is read backwards. Sequence must then
  // rise strictly across all batches: batches {3,2,1} and {5,4} read as 1,2,3,4,5.
  std::uint64_t last = 0;
  for (const auto& batch : logBatches) {
    for (auto entry = batch.rbegin(); entry != batch.rend(); ++entry) {
      EXPECT_GT(entry->Sequence, last) << entry->Title;
      last = entry->Sequence;
    }
  }
  EXPECT_TRUE(Logged("Waiting for user input"));
  EXPECT_TRUE(Logged("User responded"));
}

TEST_F(EngineMonitorTest, ScheduledRunsHoldWhilePaused) {
  // Without confirmation, the rule is due at every check and runs by itself shortly after start.
  Start(false);
  ASSERT_TRUE(WaitUntil([&] { return !runs.empty(); }));
  EXPECT_EQ(runs.front().Rules.at(0).Outcome.Result, TRunResult::Completed);
  EXPECT_TRUE(std::filesystem::exists(root / "b/report.txt"));

  controller->Pause();
  // Both flags are required, because a run already in progress at Pause has to end before the
  // number of runs is taken as the baseline.
  ASSERT_TRUE(WaitUntil([&] { return monitor->Snapshot().Paused && !monitor->Snapshot().SyncInProgress; }));
  const std::size_t held = runs.size();
  QTest::qWait(2500);  // more than two check periods
  EXPECT_EQ(runs.size(), held);
  controller->Resume();
  // After Resume the rule is still due and runs again. confirmations stays empty because this rule
  // never asks.
  ASSERT_TRUE(WaitUntil([&] { return runs.size() > held; }));
  EXPECT_TRUE(confirmations.empty());
}

}  // namespace
}  // namespace orvel::shell
