// The Sync Center over the program's own engine monitor and controller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "engine/service/Engine.h"
#include "shell/EngineController.h"
#include "shell/EngineMonitor.h"
#include "testsupport/QtPrint.h"
#include "testsupport/TempDir.h"
#include "toolkit/FXThemeManager.h"
#include "windows/synccenter/DrawnListView.h"
#include "windows/synccenter/FormHome.h"
#include "windows/synccenter/LogModel.h"
#include "windows/synccenter/RulesModel.h"
#include "windows/synccenter/SyncCenterLinkOver.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXPanel.h"

namespace orvel::windows {
namespace {

using Link = TSyncCenterLinkOver<shell::TEngineMonitor, shell::TEngineController>;

// Processes events and checks done up to 800 times, with 25-millisecond waits in between, roughly
// 20 seconds in all; false means the condition never held. Events run before each check so pending
// signals reach the form first.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 800; ++i) {
    QApplication::processEvents();
    if (done()) return true;
    QTest::qWait(25);
  }
  return false;
}

// A real engine in a throwaway data folder, watched by the program's monitor and driven by its
// controller, as the program does.
class FormHomeOverMonitor : public ::testing::Test {
protected:
  FormHomeOverMonitor() {
    TEngineOptions options;
    options.Folders = {(dir / "data").string(), (dir / "cache").string()};
    options.HistoryFolder = (dir / "state").string();  // no other test's log history shows
    options.MoveLegacyData = false;
    engine = StartEngine(options);
    // The monitor refers to the engine's service, and the controller to the service, the timer and
    // the monitor; the link refers to both. The destructor tears them down in the reverse order.
    monitor_ = std::make_unique<shell::TEngineMonitor>(*engine.Service);
    controller_ = std::make_unique<shell::TEngineController>(*engine.Service, *engine.Timer, monitor_.get());
    monitor_->Start();
    link_ = std::make_unique<Link>(*monitor_, *controller_);
  }
  ~FormHomeOverMonitor() override {
    // Stopped first, then link, controller and monitor are released before ShutdownEngine, since
    // each refers to what is released after it.
    monitor_->Stop();
    link_.reset();
    controller_.reset();
    monitor_.reset();
    ShutdownEngine(engine);
  }

  // Members are built top to bottom: the temporary folder exists before the engine starts in it,
  // and the theme manager exists before any form.
  orvel::testing::TempDir dir;
  toolkit::FXThemeManager theme;
  TSyncEngine engine;
  std::unique_ptr<shell::TEngineMonitor> monitor_;
  std::unique_ptr<shell::TEngineController> controller_;
  std::unique_ptr<Link> link_;
};

TEST_F(FormHomeOverMonitor, ANewUserSeesRunsAndReads) {
  shell::TEngineMonitor& monitor = *monitor_;
  shell::TEngineController& controller = *controller_;
  Link& link = *link_;
  {
    // The form lives in an inner block, so it is destroyed while the fixture's link and engine
    // still exist.
    TFormHome form(link);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.show();
    form.ShowPage(2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // A rule added through the controller shows up by the monitor's signal.
    TSyncItem rule;
    rule.Name = "Documents";
    rule.Description = "Two folders";
    for (const char* name : {"a", "b"}) {
      std::filesystem::create_directories(dir / name);
      rule.AddLocation((dir / name).string() + "/", TFolderType::Directory, {});
    }
    orvel::testing::WriteFile(dir / "a" / "note.txt", "hello");
    ASSERT_TRUE(controller.AddRule(rule));
    // The row arrives through a signal, not at once; reading the model straight after AddRule
    // could still find zero rows.
    ASSERT_TRUE(WaitFor([&] { return form.RulesModel()->rowCount() == 1; }));
    EXPECT_EQ(form.RulesModel()->index(0).data(TRulesModel::DescriptionRole).toString(), "Two folders");

    // Run it from the list; the copy is made and the log page receives the new entries.
    const int logBefore = form.LogModel()->TotalCount();
    const QPoint row = form.RulesList()->RowRect(0).center();
    QTest::mouseMove(form.RulesList()->viewport(), row);
    // A Ctrl+click selects the row without opening the editor, which enables the Sync selected
    // button.
    QTest::mouseClick(form.RulesList()->viewport(), Qt::LeftButton, Qt::ControlModifier, row);
    QTest::mouseClick(form.SyncSelectedButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] {
      // Done means no sync is running and rule 0's last outcome is Completed; checking the outcome
      // too keeps the wait from ending before the run has begun.
      return !monitor.Snapshot().SyncInProgress && monitor.Snapshot().Rules[0].LastOutcome.Result == TRunResult::Completed;
    }));
    EXPECT_TRUE(std::filesystem::exists(dir / "b" / "note.txt"));
    // Waits until the form's log model holds as many entries as the service's log, since the new
    // entries reach the form after the run ends.
    ASSERT_TRUE(WaitFor([&] { return form.LogModel()->TotalCount() == static_cast<int>(engine.Service->Log().size()); }));
    EXPECT_GT(form.LogModel()->TotalCount(), logBefore);
    form.ShowPage(1);
    // Called directly so the Home labels read the finished run now.
    form.UpdateHomeInfo();
    EXPECT_NE(form.LastSyncLabel()->text(), "Never");
    form.close();
  }
}

// The program's own controller carries the user's choice for a held rule: "Delete them
// everywhere" lets that run delete; "Restore them from the other locations" brings them back.
TEST_F(FormHomeOverMonitor, HeldRuleDecidedThroughTheController) {
  shell::TEngineMonitor& monitor = *monitor_;
  shell::TEngineController& controller = *controller_;
  Link& link = *link_;
  // The delete pass runs first, then the restore pass with a second rule. The first rule stays in
  // the list, so the second one has index 1.
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "delete");
    const std::string name = restore ? "Restored" : "Deleted";
    const std::filesystem::path a = dir / (name + "a"), b = dir / (name + "b");
    TSyncItem rule;
    rule.Name = name;
    for (const auto& folder : {a, b}) {
      std::filesystem::create_directories(folder);
      rule.AddLocation(folder.string() + "/", TFolderType::Directory, {});
    }
    orvel::testing::WriteFile(a / "keep.txt", "k");
    // Twelve files beside keep.txt. Removing the twelve after the first sync makes a large
    // deletion, while keep.txt keeps location a from being empty.
    for (int n = 0; n < 12; ++n) orvel::testing::WriteFile(a / ("doc" + std::to_string(n) + ".txt"), "d");
    ASSERT_TRUE(controller.AddRule(rule));
    const std::size_t index = restore ? 1 : 0;
    ASSERT_TRUE(WaitFor([&] { return monitor.Snapshot().Rules.size() == index + 1; }));
    auto runAndWait = [&] {
      // The finish time of the last outcome before this run; a changed value shows that this run
      // ended, even when its result matches the previous one.
      const TDateTime before = monitor.Snapshot().Rules.at(index).LastOutcome.Finished;
      ASSERT_TRUE(controller.RunRules({static_cast<int>(index)}));
      ASSERT_TRUE(WaitFor([&] {
        return !monitor.Snapshot().SyncInProgress && monitor.Snapshot().Rules.at(index).LastOutcome.Finished != before;
      }));
    };
    runAndWait();
    for (int n = 0; n < 12; ++n) std::filesystem::remove(a / ("doc" + std::to_string(n) + ".txt"));
    // The second run finds the twelve files gone from a and holds the rule instead of deleting
    // them from b.
    runAndWait();
    ASSERT_TRUE(monitor.Snapshot().Rules.at(index).MassDeletionHeld);

    TFormHome form(link);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.show();
    form.ShowPage(4);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Exactly one panel: the delete pass was settled before the restore pass, so only the current
    // rule is held.
    ASSERT_EQ(form.MassDeletionPanels().size(), 1);
    QTest::mouseClick(form.MassDeletionPanels()[0]->findChild<toolkit::FXButton*>(restore ? "restore" : "delete"),
                      Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] {
      const TRuleSummary& held = monitor.Snapshot().Rules.at(index);
      return !monitor.Snapshot().SyncInProgress && !held.MassDeletionHeld &&
             held.LastOutcome.Result == TRunResult::Completed;
    }));
    // Delete leaves the files gone from both locations; restore brings them back from b to a. Both
    // checks therefore equal restore.
    EXPECT_EQ(std::filesystem::exists(b / "doc0.txt"), restore);
    EXPECT_EQ(std::filesystem::exists(a / "doc0.txt"), restore);
    EXPECT_TRUE(std::filesystem::exists(b / "keep.txt"));
    EXPECT_TRUE(form.MassDeletionPanels().isEmpty());
    form.close();
  }
}

}  // namespace
}  // namespace orvel::windows
