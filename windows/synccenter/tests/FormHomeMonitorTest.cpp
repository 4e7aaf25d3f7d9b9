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

namespace orvel::windows {
namespace {

using Link = TSyncCenterLinkOver<shell::TEngineMonitor, shell::TEngineController>;

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 800; ++i) {
    QApplication::processEvents();
    if (done()) return true;
    QTest::qWait(25);
  }
  return false;
}

TEST(FormHomeOverMonitor, ANewUserSeesRunsAndReads) {
  orvel::testing::TempDir dir;
  toolkit::FXThemeManager theme;
  TEngineOptions options;
  options.Folders = {(dir / "data").string(), (dir / "cache").string()};
  options.MoveLegacyData = false;
  TSyncEngine engine = StartEngine(options);
  {
    shell::TEngineMonitor monitor(*engine.Service);
    shell::TEngineController controller(*engine.Service, *engine.Timer, &monitor);
    monitor.Start();
    Link link(monitor, controller);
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
    ASSERT_TRUE(WaitFor([&] { return form.RulesModel()->rowCount() == 1; }));
    EXPECT_EQ(form.RulesModel()->index(0).data(TRulesModel::DescriptionRole).toString(), "Two folders");

    // Run it from the list; the copy is made and the log page receives the new entries.
    const int logBefore = form.LogModel()->TotalCount();
    const QPoint row = form.RulesList()->RowRect(0).center();
    QTest::mouseMove(form.RulesList()->viewport(), row);
    QTest::mouseClick(form.RulesList()->viewport(), Qt::LeftButton, Qt::ControlModifier, row);
    QTest::mouseClick(form.SyncSelectedButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] {
      return !monitor.Snapshot().SyncInProgress && monitor.Snapshot().Rules[0].LastOutcome.Result == TRunResult::Completed;
    }));
    EXPECT_TRUE(std::filesystem::exists(dir / "b" / "note.txt"));
    ASSERT_TRUE(WaitFor([&] { return form.LogModel()->TotalCount() == static_cast<int>(engine.Service->Log().size()); }));
    EXPECT_GT(form.LogModel()->TotalCount(), logBefore);
    form.ShowPage(1);
    form.UpdateHomeInfo();
    EXPECT_NE(form.LastSyncLabel()->text(), "Never");
    form.close();
    monitor.Stop();
  }
  ShutdownEngine(engine);
}

}  // namespace
}  // namespace orvel::windows
