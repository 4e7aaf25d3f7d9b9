/*
 * Drives the whole desktop program inside the test process. Each test builds a TOrvelSyncApp on a
 * temporary data folder, starts it, and records every tray toast title and text in two parallel
 * lists. The offscreen platform has no notification area, so the program opens the Sync Center
 * itself, and tests reach every window through the tray icon's accessors and menu items. Modal
 * questions are answered ahead of time with FXMessageBox::SetNextAnswer or ActInNextModal
 * callbacks, so nothing blocks. Exit goes through RunAndExit, whose 30 s timer ends the loop with
 * code 99 if the program never quits.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "engine/service/SyncTimer.h"
#include "platform/SingleInstance.h"
#include "shell/AppTrayIcon.h"
#include "shell/EngineMonitor.h"
#include "shell/GeneralSettings.h"
#include "shell/InstanceChannel.h"
#include "shell/OrvelSyncApp.h"
#include "shell/tests/ShellFixture.h"
#include "testsupport/ModalDriver.h"
#include "testsupport/QtPrint.h"
#include "testsupport/TempDir.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXMessageBox.h"
#include "toolkit/FXPanel.h"
#include "windows/location/FormLocation.h"
#include "windows/location/FormNewLocation.h"
#include "windows/ruleeditor/FormEditRule.h"
#include "windows/synccenter/DrawnListView.h"
#include "windows/synccenter/FormHome.h"
#include "windows/synccenter/RulesModel.h"
#include "windows/wizard/FormNewDialog.h"
#include "windows/wizard/WizardDetailsStep.h"
#include "windows/wizard/WizardLocationsStep.h"
#include "windows/wizard/WizardTriggersStep.h"

namespace orvel::shell {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::TempDir;
using testing::DataFolderLocked;
using testing::WaitUntil;

bool Gone(const QPointer<QWidget>& widget) {
  // A widget deleted through deleteLater only goes away when its DeferredDelete event is
  // delivered. Flushing those events lets the QPointer turn null without running the whole loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return widget.isNull();
}

std::vector<fs::path> FilesUnder(const fs::path& folder) {
  // Collects every entry below folder, at any depth, that is not a directory. An empty result
  // means the folder tree holds no files at all.
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.push_back(entry.path());
  return files;
}

// The desktop program in this process, on a real engine in a throwaway data folder. The tests
// run off screen, where there is no notification area.
class OrvelSyncAppTest : public ::testing::Test {
protected:
  void Start(TShellOptions options = {}, std::unique_ptr<TInstanceChannel> instance = {}) {
    // These two fields are set after the caller's options, so a test can choose any other field
    // but never these.
    options.DataFolder = data;
    options.MoveLegacyData = false;
    app = std::make_unique<TOrvelSyncApp>(options, std::move(instance));
    app->Start();
    connect();
  }
  void connect() {
    // Connected after Start returns, so a toast raised synchronously inside Start would not be
    // recorded.
    QObject::connect(&app->TrayIcon(), &TAppTrayIcon::Notified, [this](const QString& title, const QString& text) {
      toasts << title;
      toastTexts << text;
    });
  }
  // Runs the event loop with `exit` chosen from the tray menu once it runs.
  int RunAndExit() {
    // With a zero delay, the Exit click runs only once Run has entered the event loop.
    QTimer::singleShot(0, [this] { app->TrayIcon().TrayMenuClick(TAppTrayIcon::Exit); });
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });  // a hang fails instead of blocking
    return app->Run();
  }
  void TearDown() override {
    // The pending message box answer is global. Clearing it stops an unused answer from reaching
    // the next test.
    app.reset();
    toolkit::FXMessageBox::ClearNextAnswer();
  }

  TempDir root;
  std::string data = (root / "data").string() + "/";
  std::unique_ptr<TOrvelSyncApp> app;
  QStringList toasts;
  QStringList toastTexts;
};

// Runs the event loop for `ms` milliseconds.
void Wait(int ms) {
  // Unlike WaitUntil, this always spends the full time, for checks that something did not happen.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST_F(OrvelSyncAppTest, WithoutTrayOpensTheSyncCenterSaysWhyAndSavesAtExit) {
  Start();
  ASSERT_FALSE(app->TrayAvailable()) << "the offscreen platform has no notification area";
  QWidget* home = app->TrayIcon().FormHome();
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->windowTitle(), "Velmor's Syncronisation Center");
  EXPECT_TRUE(home->isVisible());
  EXPECT_FALSE(app->PlaceholderForm()->isVisible());
  EXPECT_FALSE(app->Notice().isEmpty());
  bool noticeShown = false;
  // The notice counts as shown when any visible top-level window has the Sync Center as its
  // parent.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->parentWidget() == home) noticeShown = true;
  EXPECT_TRUE(noticeShown);
  EXPECT_TRUE(DataFolderLocked(data)) << "the command line must find the data folder taken";
  EXPECT_TRUE(app->Engine().Timer->Started());
  EXPECT_EQ(app->TrayIcon().WorkKind(), TWorkKind::Default);
  EXPECT_EQ(app->TrayIcon().toolTip(), "Velmor Sync");

  // A No answer is queued. If Exit asked a question it would use up that answer, so HasNextAnswer
  // still being true proves no question was asked.
  toolkit::FXMessageBox::SetNextAnswer(toolkit::FXModalResult::No);
  EXPECT_EQ(RunAndExit(), 0);
  EXPECT_TRUE(toolkit::FXMessageBox::HasNextAnswer()) << "nothing syncs, so Exit asks nothing";
  EXPECT_FALSE(fs::exists(data + "settings.ini")) << "written at shutdown, not before";
  // Run has returned, but settings.ini is written and the lock released only by Shutdown.
  app->Shutdown();
  EXPECT_EQ(ReadFile(data + "settings.ini"), "[General]\nCheck for Updates=1\n");
  EXPECT_TRUE(fs::exists(data + "configuration.ini"));
  EXPECT_FALSE(DataFolderLocked(data));
}

TEST_F(OrvelSyncAppTest, ClosingTheSyncCenterKeepsSyncingAndReopeningMakesANewWindow) {
  TShellOptions options;
  options.ShowUI = true;
  Start(options);
  QPointer<QWidget> first = app->TrayIcon().FormHome();
  ASSERT_TRUE(first);
  // Closing the window must leave the engine's timer and the monitor running.
  first->close();
  ASSERT_TRUE(WaitUntil([&] { return Gone(first); }));
  EXPECT_EQ(app->TrayIcon().FormHome(), nullptr);
  EXPECT_FALSE(app->Engine().Timer->Finished());
  EXPECT_TRUE(app->Monitor().Watching());

  // The old window has been deleted, so this menu item has to build a new one.
  app->TrayIcon().TrayMenuClick(TAppTrayIcon::OpenSyncCenter);
  QWidget* second = app->TrayIcon().FormHome();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(app->TrayIcon().ShowUIForm(), second) << "an open Sync Center is reused";
  EXPECT_FALSE(app->PlaceholderForm()->isVisible());
}

TEST_F(OrvelSyncAppTest, ExitDuringAConfirmationWaitAsksAndCancelsTheWait) {
  // The rule requires confirmation, so its first run stops and waits for an answer.
  testing::PrepareDataFolder(data, root.path(), true);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return app->Monitor().Snapshot().ConfirmResult == TConfirmType::Waiting; }));
  ASSERT_TRUE(WaitUntil([&] { return toasts.contains("Your confirmation is required"); }));
  EXPECT_EQ(app->TrayIcon().WorkKind(), TWorkKind::Notification);
  EXPECT_EQ(app->TrayIcon().toolTip(), "Velmor Sync - New notification");

  // "No" leaves everything running.
  toolkit::FXMessageBox::SetNextAnswer(toolkit::FXModalResult::No);
  app->TrayIcon().TrayMenuClick(TAppTrayIcon::Exit);
  ASSERT_TRUE(toolkit::FXMessageBox::LastAnswered().has_value());
  EXPECT_EQ(toolkit::FXMessageBox::LastAnswered()->title, "Sync is still in progress.");
  EXPECT_EQ(toolkit::FXMessageBox::LastAnswered()->text, "Are you sure you wish to close the app?");
  EXPECT_TRUE(app->Engine().Service->SyncInProgress());

  // Yes at Exit cancels the wait. The file is never copied, and the confirmation toast was raised
  // only once.
  toolkit::FXMessageBox::SetNextAnswer(toolkit::FXModalResult::Yes);
  EXPECT_EQ(RunAndExit(), 0);
  app->Shutdown();  // returns only once the sync thread has ended
  EXPECT_EQ(toasts.count("Your confirmation is required"), 1);
  EXPECT_FALSE(fs::exists(root / "b/report.txt")) << "the cancelled rule did not run";
  EXPECT_TRUE(fs::exists(data + "settings.ini"));
  EXPECT_TRUE(fs::exists(data + "configuration.ini"));
}

TEST_F(OrvelSyncAppTest, ASecondStartEndsAtOnceAndMakesTheFirstOpenItsWindow) {
  // The identifier is computed from the program path, so the canonical path is used to match what
  // the launched copy computes.
  const std::string program = fs::canonical(ORVEL_SYNC_PROGRAM).string();
  const std::string identifier = platform::InstanceIdentifier(program);
  auto channel = std::make_unique<TInstanceChannel>(identifier);
  // This process takes the first-instance role before the app starts, so each copy launched below
  // is the second.
  ASSERT_TRUE(channel->TryBecomeFirst());
  Start({}, std::move(channel));
  QPointer<QWidget> opened = app->TrayIcon().FormHome();  // opened at start: no tray here
  ASSERT_TRUE(opened);
  opened->close();
  ASSERT_TRUE(WaitUntil([&] { return Gone(opened); }));

  // The second start gets a home of its own: whatever it wrote would show there.
  TempDir otherHome;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Every home and temporary-folder variable points at the same empty folder, which is checked
  // after each start.
  for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "TMPDIR"})
    environment.insert(variable, QString::fromStdString(otherHome.path().string()));
  const struct {
    QStringList arguments;
    bool opensWindow;
  } starts[] = {{{}, false}, {{"/Ui"}, true}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.arguments.join(' ').toStdString());
    QProcess second;
    second.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    second.start(QString::fromStdString(program), start.arguments);
    // Waits about 20 s at most. The printed duration is only for reading and is not checked.
    ASSERT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning; }));
    std::printf("second start %s ended after %lld ms\n", start.arguments.join(' ').toLocal8Bit().constData(),
                static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(app->TrayIcon().FormHome() != nullptr, start.opensWindow);
    EXPECT_TRUE(FilesUnder(otherHome.path()).empty());
  }
  ASSERT_NE(app->TrayIcon().FormHome(), nullptr);
  EXPECT_TRUE(app->TrayIcon().FormHome()->isVisible());
}

// A new user's first rule, all through the windows the program opens: the Sync Center's "Add
// new" starts the wizard, the rule shows in the list, the editor renames it, "View Locations"
// lists both folders, and "Sync now" on the selected rule copies the file.
TEST_F(OrvelSyncAppTest, ANewUserMakesARuleEditsItAndSyncsIt) {
  const fs::path a = root / "a", b = root / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  orvel::testing::WriteFile(a / "notes.txt", "first");
  TShellOptions options;
  options.ShowUI = true;
  Start(options);
  auto* home = qobject_cast<windows::TFormHome*>(app->TrayIcon().FormHome());
  ASSERT_NE(home, nullptr);

  // The callback is set up before the click that opens the wizard, so it acts inside the dialog
  // once the dialog shows.
  orvel::testing::ActInNextModal([&](QWidget* modal) {
    auto* wizard = qobject_cast<windows::TFormNewDialog*>(modal);
    ASSERT_NE(wizard, nullptr);
    wizard->DetailsStep()->NameEdit()->setText("Notes");
    wizard->NextButton()->click();
    for (const fs::path& folder : {a, b}) {
      // Each Add click opens a location dialog, which this nested callback fills with the folder
      // plus a trailing slash and then confirms.
      orvel::testing::ActInNextModal([folder](QWidget* add) {
        auto* location = qobject_cast<windows::TFormNewLocation*>(add);
        ASSERT_NE(location, nullptr);
        location->LocalPath()->setText(QString::fromStdString(folder.string() + "/"));
        location->ChooseButton()->click();
      });
      wizard->LocationsStep()->AddButton()->click();
    }
    wizard->NextButton()->click();
    // A manual schedule keeps the rule from running by itself before the explicit sync below.
    wizard->TriggersStep()->ScheduleButton(TSyncTime::Manual)->click();
    // Steps 2 to 4 keep their defaults: three more Next clicks reach the last step.
    for (int step = 2; step < 5; ++step) wizard->NextButton()->click();
    wizard->SaveButton()->click();
  });
  QTest::mouseClick(home->AddButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return home->RulesModel()->Count() == 1; }));
  EXPECT_EQ(home->RulesModel()->Row(0).Summary.Name, "Notes");

  orvel::testing::ActInNextModal([](QWidget* modal) {
    auto* editor = qobject_cast<windows::TFormEditRule*>(modal);
    ASSERT_NE(editor, nullptr);
    editor->NameEdit()->setText("Class notes");
    editor->SaveButton()->click();
  });
  // Opens the editor on row 0, which the callback above renames and saves.
  home->EditRule(0);
  ASSERT_TRUE(WaitUntil([&] { return home->RulesModel()->Row(0).Summary.Name == "Class notes"; }));

  int listed = -1;
  orvel::testing::ActInNextModal([&](QWidget* modal) {
    auto* view = qobject_cast<windows::TFormLocation*>(modal);
    ASSERT_NE(view, nullptr);
    listed = view->List()->model()->rowCount();
    view->reject();
  });
  home->ViewLocations(0);
  EXPECT_EQ(listed, 2);

  // A plain click opens the editor; Ctrl+click selects.
  const QPoint row = home->RulesList()->RowRect(0).center();
  // The Control modifier selects row 0 instead of opening the editor.
  QTest::mouseClick(home->RulesList()->viewport(), Qt::LeftButton, Qt::ControlModifier, row);
  ASSERT_EQ(home->SelectedRules(), QList<int>{0});
  QTest::mouseClick(home->SyncSelectedButton(), Qt::LeftButton);
  // The wait also requires an idle engine, so the run has finished before the last sync time is
  // read.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(b / "notes.txt") && !app->Engine().Service->SyncInProgress(); }));
  EXPECT_EQ(ReadFile(b / "notes.txt"), "first");
  EXPECT_TRUE(WaitUntil([&] { return home->RulesModel()->Row(0).Summary.LastSyncDateTime != 0; }))
      << "the list shows when the rule last synced";
}

// "Pause syncing" in the tray menu: the icon, its tooltip, the menu and the Sync Center's status
// bar say so, a rule that falls due meanwhile waits, and "Resume syncing" lets it run.
TEST_F(OrvelSyncAppTest, PauseAndResumeFromTheTrayMenu) {
  // A rule that is due at every check and needs no confirmation, so it runs soon after start.
  testing::PrepareDataFolder(data, root.path(), false);
  Start();
  TAppTrayIcon& tray = app->TrayIcon();
  auto* home = qobject_cast<windows::TFormHome*>(tray.FormHome());
  ASSERT_NE(home, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(root / "b/report.txt"); }));
  ASSERT_NE(tray.MenuItem(TAppTrayIcon::PauseSyncing), nullptr);
  EXPECT_EQ(tray.MenuItem(TAppTrayIcon::PauseSyncing)->text(), "Pause syncing");

  tray.MenuItem(TAppTrayIcon::PauseSyncing)->trigger();
  // The service pauses at once, but the tray only catches up through the monitor, hence the wait.
  EXPECT_TRUE(app->Engine().Service->Paused());
  ASSERT_TRUE(WaitUntil([&] { return tray.WorkKind() == TWorkKind::Paused; }));
  // A run caught in progress holds where it stands, and the tooltip says where.
  EXPECT_TRUE(tray.toolTip().startsWith("Velmor Sync - Paused")) << tray.toolTip().toStdString();
  EXPECT_EQ(tray.MenuItem(TAppTrayIcon::PauseSyncing)->text(), "Resume syncing");
  EXPECT_TRUE(WaitUntil([&] { return home->StatusLabel()->text().startsWith("Paused"); }));

  // A new file appears in a during the pause. Waiting 2.5 s covers two one-second checks.
  orvel::testing::WriteFile(root / "a/later.txt", "written while paused");
  Wait(2500);
  EXPECT_FALSE(fs::exists(root / "b/later.txt")) << "nothing runs while paused";
  EXPECT_EQ(tray.WorkKind(), TWorkKind::Paused);

  // The same menu item now resumes syncing.
  tray.MenuItem(TAppTrayIcon::PauseSyncing)->trigger();
  EXPECT_FALSE(app->Engine().Service->Paused());
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(root / "b/later.txt"); }));
  EXPECT_TRUE(WaitUntil([&] { return tray.WorkKind() != TWorkKind::Paused; }));
  EXPECT_EQ(tray.MenuItem(TAppTrayIcon::PauseSyncing)->text(), "Pause syncing");
  EXPECT_TRUE(WaitUntil([&] { return !home->StatusLabel()->text().startsWith("Paused"); }));
}

// A rule held by the deletion guard: the toast names the rule, the location and the count; the
// tray menu marks the rule until it is decided; its item opens the choices, and "Restore them
// from the other locations" brings the files back. The rule is run by hand only: the tray's
// "Syncronise" runs it although it is never due.
TEST_F(OrvelSyncAppTest, AHeldRuleAsksMarksTheMenuAndIsRestoredFromTheSyncCenter) {
  // A manual rule without confirmation and with success notifications on.
  testing::PrepareDataFolder(data, root.path(), false, true, TSyncTime::Manual);
  // Twelve files are first copied to b. Removing them from a later makes the next run want to
  // delete 12 files at b, which is held instead.
  for (int n = 0; n < 12; ++n) orvel::testing::WriteFile(root / "a" / ("doc" + std::to_string(n) + ".txt"), "d");
  Start();
  TAppTrayIcon& tray = app->TrayIcon();
  Wait(1500);
  EXPECT_FALSE(fs::exists(root / "b/report.txt")) << "a rule run by hand is never due";
  tray.TrayMenuClick(TAppTrayIcon::Syncronise);
  ASSERT_TRUE(WaitUntil(
      [&] { return fs::exists(root / "b/doc11.txt") && !app->Engine().Service->SyncInProgress(); }));

  for (int n = 0; n < 12; ++n) fs::remove(root / "a" / ("doc" + std::to_string(n) + ".txt"));
  tray.TrayMenuClick(TAppTrayIcon::Syncronise);
  const QString kHeld = "A sync waits for your decision";
  ASSERT_TRUE(WaitUntil([&] { return toasts.contains(kHeld); }));
  // The toast names the rule, the count, and location b with its trailing slash.
  EXPECT_EQ(toastTexts[toasts.indexOf(kHeld)],
            QString("\"Reports\" would delete 12 files at \"%1/\". Nothing was deleted. Open the Sync Center to "
                    "choose what happens to them.")
                .arg(QString::fromStdString((root / "b").string())));
  EXPECT_FALSE(toasts.contains("Syncronisation partially completed")) << "a hold is a question, not a failure";
  ASSERT_TRUE(WaitUntil([&] { return tray.MenuItem(TAppTrayIcon::HeldRule) != nullptr; }));
  EXPECT_EQ(tray.MenuItem(TAppTrayIcon::HeldRule)->text(), "Held: Reports (12 files would be deleted)");
  // b still holds the files, because nothing was deleted.
  EXPECT_TRUE(fs::exists(root / "b/doc0.txt"));

  // The held item opens the Sync Center on page 4. There the panel's restore button is found by
  // its object name.
  tray.MenuItem(TAppTrayIcon::HeldRule)->trigger();
  auto* home = qobject_cast<windows::TFormHome*>(tray.FormHome());
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->ActivePage(), 4);
  ASSERT_TRUE(WaitUntil([&] { return home->MassDeletionPanels().size() == 1; }));
  QTest::mouseClick(home->MassDeletionPanels()[0]->findChild<toolkit::FXButton*>("restore"), Qt::LeftButton);
  // Restoring copies the files back into a. The held menu item disappears once the rule is
  // decided.
  ASSERT_TRUE(WaitUntil([&] {
    return fs::exists(root / "a/doc11.txt") && !app->Engine().Service->SyncInProgress() &&
           tray.MenuItem(TAppTrayIcon::HeldRule) == nullptr;
  }));
  EXPECT_EQ(ReadFile(root / "a/doc0.txt"), "d");
  // The hold was announced once, not again after the restore.
  EXPECT_EQ(toasts.count(kHeld), 1);
}

}  // namespace
}  // namespace orvel::shell
