/*
 * Drives the new-rule wizard through its accessors and buttons: the defaults, validation on Next,
 * Back without checks, how the schedule affects other pages, the overview text, Save and Cancel,
 * and a full local-to-FTP rule that then syncs. Each test shows one wizard on the service and data
 * directory that WindowFixture provides, and builds Rule directly where only the rule's content
 * matters. Error boxes are answered through FXMessageBox's next-answer hooks, and nested modal
 * dialogs through ActInNextModal.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include "engine/model/SyncItem.h"
#include "engine/run/RuleRun.h"
#include "testsupport/ModalDriver.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXGlyphLabel.h"
#include "util/Ini.h"
#include "windows/location/FormNewLocation.h"
#include "windows/location/tests/WindowTestSupport.h"
#include "windows/ruleeditor/LocationList.h"
#include "windows/wizard/FormNewDialog.h"
#include "windows/wizard/WizardConfigurationStep.h"
#include "windows/wizard/WizardDetailsStep.h"
#include "windows/wizard/WizardLocationsStep.h"
#include "windows/wizard/WizardOverviewStep.h"
#include "windows/wizard/WizardTriggersStep.h"

namespace orvel::windows {
namespace {

using orvel::testing::ActInNextModal;
using orvel::testing::WaitUntil;
using toolkit::FXMessageBox;

class Wizard : public orvel::testing::WindowFixture {
protected:
  // Shown, so the isVisible checks below test real visibility and not just the visible flag.
  Wizard() : wizard(*service) { wizard.show(); }

  void Name(const QString& name) { wizard.DetailsStep()->NameEdit()->setText(name); }
  // Adds straight to Rule, which the list does not see by itself, so the refresh keeps the
  // locations page current; with the default mode the pair passes the step 1 checks.
  void TwoFolders(TLocationMode second = TLocationMode::AllAccess) {
    wizard.Rule.AddLocation(Folder("a"), TFolderType::Directory, {});
    wizard.Rule.AddLocation(Folder("b"), TFolderType::Directory, {});
    wizard.Rule.Locations[1].LocationMode = second;
    wizard.RefreshLocationList();
  }
  void Next() { wizard.NextButton()->click(); }
  void Back() { wizard.BackButton()->click(); }
  // The error dialog the next step shows, answered at once.
  std::optional<FXMessageBox::Question> NextWithError() {
    // Clears any answer left over, so only a message box raised by this Next can consume it.
    FXMessageBox::ClearNextAnswer();
    FXMessageBox::SetNextAnswer(toolkit::FXModalResult::Ok);
    Next();
    // A consumed answer means a message box appeared, and its question is returned; nullopt means
    // Next raised no box.
    return FXMessageBox::HasNextAnswer() ? std::nullopt : FXMessageBox::LastAnswered();
  }

  TFormNewDialog wizard;
};

TEST_F(Wizard, StartsOnDetailsWithTheDefaults) {
  EXPECT_EQ(wizard.windowTitle(), "Create New Rule");
  EXPECT_EQ(wizard.CurrentStep, 0);
  EXPECT_FALSE(wizard.BackButton()->isEnabled());
  EXPECT_TRUE(wizard.NextButton()->isVisible());
  EXPECT_FALSE(wizard.SaveButton()->isVisible());
  EXPECT_FALSE(wizard.DetailsStep()->ErrorIcon()->isVisible());
  EXPECT_TRUE(wizard.MapButton(0)->isChecked());
  EXPECT_TRUE(wizard.TriggersStep()->ScheduleButton(TSyncTime::Daily)->isChecked());
  EXPECT_TRUE(wizard.TriggersStep()->UnitButton(TRepeatEvery::Days)->isChecked());
  EXPECT_TRUE(wizard.TriggersStep()->RepeatGroup()->isHidden());
  // Ten retries and no clear-index button are what the wizard's configuration page starts with.
  EXPECT_EQ(wizard.ConfigurationStep()->MaxRetries()->value(), 10);
  EXPECT_EQ(wizard.ConfigurationStep()->ClearIndexButton(), nullptr);
}

// Enter in the name edit acts as Next: with a name it moves on, without it the error icon shows.
TEST_F(Wizard, EnterInTheNameEditValidatesTheName) {
  // Return with an empty name: the move is refused and GoToStep shows the error icon; typing a
  // name then hides it through textChanged.
  QTest::keyClick(wizard.DetailsStep()->NameEdit(), Qt::Key_Return);
  EXPECT_EQ(wizard.CurrentStep, 0);
  EXPECT_TRUE(wizard.DetailsStep()->ErrorIcon()->isVisible());
  Name("Photos");
  EXPECT_FALSE(wizard.DetailsStep()->ErrorIcon()->isVisible());
  QTest::keyClick(wizard.DetailsStep()->NameEdit(), Qt::Key_Return);
  EXPECT_EQ(wizard.CurrentStep, 1);
  EXPECT_EQ(wizard.Rule.Name, "Photos");
  EXPECT_TRUE(wizard.LocationsStep()->EmptyPanel()->isVisible());
  EXPECT_TRUE(wizard.BackButton()->isEnabled());
  EXPECT_TRUE(wizard.MapButton(1)->isChecked());
  EXPECT_FALSE(wizard.MapButton(0)->isChecked());
}

TEST_F(Wizard, LocationsStepNeedsTwoLocationsOneReadableOneWritable) {
  Name("Photos");
  Next();
  // No locations yet, so the count check refuses first.
  auto error = NextWithError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->title, "This rule is invalid!");
  EXPECT_EQ(error->text, "At least 2 locations are required to create a syncronisation rule.");
  EXPECT_EQ(wizard.CurrentStep, 1);

  TwoFolders(TLocationMode::OnlyReadFrom);
  // Both locations are now OnlyReadFrom, so the count passes and the read and write check refuses.
  wizard.Rule.Locations[0].LocationMode = TLocationMode::OnlyReadFrom;
  error = NextWithError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->text, "At least 1 write location and 1 read location is needed.");
  EXPECT_EQ(wizard.CurrentStep, 1);

  // Through the list, as the user does it: Read From -> Write To.
  TLocationList* list = wizard.LocationsStep()->List();
  // A click five pixels into row 1's mode button, the way a user switches it.
  list->ClickAt(1, TLocationList::ModeButtonLeft(list->viewport()->width()) + 5);
  EXPECT_EQ(wizard.Rule.Locations[1].LocationMode, TLocationMode::OnlyWriteTo);
  EXPECT_FALSE(NextWithError().has_value());
  EXPECT_EQ(wizard.CurrentStep, 2);
}

// Back never validates; Next validates the step it leaves every time.
TEST_F(Wizard, GoingBackAndRemovingALocationIsCaughtAgain) {
  // Reaches step 3, goes back twice without any check, then removes one location through the list.
  Name("Photos");
  Next();
  TwoFolders();
  Next();
  Next();
  EXPECT_EQ(wizard.CurrentStep, 3);
  Back();
  Back();
  EXPECT_EQ(wizard.CurrentStep, 1);
  TLocationList* list = wizard.LocationsStep()->List();
  // Clicks row 0's remove button; the list edits Rule, leaving one location.
  list->ClickAt(0, TLocationList::RemoveButtonLeft(list->viewport()->width()) + 5);
  EXPECT_EQ(wizard.Rule.LocationCount(), 1);
  const auto error = NextWithError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->text, "At least 2 locations are required to create a syncronisation rule.");
  EXPECT_EQ(wizard.CurrentStep, 1);
}

TEST_F(Wizard, ManualScheduleHidesConfirmationAndNeverSyncs) {
  Name("Photos");
  Next();
  TwoFolders();
  Next();
  // Manual hides the confirmation box; RepeatEvery then brings back both it and the repeat group.
  wizard.TriggersStep()->ScheduleButton(TSyncTime::Manual)->click();
  EXPECT_TRUE(wizard.ConfigurationStep()->RequireConfirmation()->isHidden());
  wizard.TriggersStep()->ScheduleButton(TSyncTime::RepeatEvery)->click();
  EXPECT_FALSE(wizard.TriggersStep()->RepeatGroup()->isHidden());
  EXPECT_FALSE(wizard.ConfigurationStep()->RequireConfirmation()->isHidden());
  wizard.TriggersStep()->ScheduleButton(TSyncTime::Manual)->click();
  EXPECT_TRUE(wizard.TriggersStep()->RepeatGroup()->isHidden());
  // Three Nexts go from Triggers to Overview, where a manual rule shows Never.
  Next();
  Next();
  Next();
  EXPECT_EQ(wizard.CurrentStep, 5);
  EXPECT_EQ(wizard.OverviewStep()->NextSyncLine()->text(), "Next sync: Never");
  EXPECT_FALSE(wizard.NextButton()->isVisible());
  EXPECT_TRUE(wizard.SaveButton()->isVisible());
}

TEST_F(Wizard, OverviewSummarisesTheRule) {
  Name("Photos");
  wizard.DetailsStep()->DescriptionEdit()->setPlainText("first line\nsecond line");
  Next();
  TwoFolders();
  // A third location on FTP, so Local and FTP read yes and Network no.
  wizard.Rule.AddLocation(BuildFtpLocationText("u", "p", "example.com", "/x/", 21), TFolderType::FTP, {});
  wizard.RefreshLocationList();
  // The next-sync time is taken somewhere between before and after, five seconds ahead, with
  // seconds truncated; the range before+4 to after+6 covers that. With before 100 and after 101,
  // the formatted times of 104 to 107 are all accepted.
  const std::time_t before = std::time(nullptr);
  for (int step = 1; step < 5; ++step) Next();
  ASSERT_EQ(wizard.CurrentStep, 5);
  const std::time_t after = std::time(nullptr);
  TWizardOverviewStep* overview = wizard.OverviewStep();
  EXPECT_EQ(overview->NameLine()->text(), "Name: Photos");
  // The newline is removed without a space, joining the two lines.
  EXPECT_EQ(overview->DescriptionLine()->text(), "Description: first linesecond line");
  EXPECT_EQ(overview->CountLine()->text(), "Total locations: 3");
  EXPECT_EQ(overview->LocalLine()->text(), "Local: yes");
  EXPECT_EQ(overview->FtpLine()->text(), "FTP: yes");
  EXPECT_EQ(overview->NetworkLine()->text(), "Network: no");
  // Daily, with the default 5000 ms between checks: five seconds from now.
  ASSERT_EQ(service->MilisecondSync(), 5000);
  QStringList expected;
  for (std::time_t at = before + 4; at <= after + 6; ++at) {
    char text[64];
    std::tm local{};
    localtime_r(&at, &local);
    std::strftime(text, sizeof text, "%X", &local);
    expected << QString("Next sync: Today, at ") + text;
  }
  EXPECT_TRUE(expected.contains(overview->NextSyncLine()->text())) << overview->NextSyncLine()->text().toStdString();
  // The wizard-style info line of the FTP location names the host and user but not the password.
  EXPECT_EQ(TLocationList::InfoLine(wizard.Rule.Locations[2], TLocationList::TInfoStyle::Wizard),
            "Type: FTP Location, Host: example.com, Username: u");
}

// Save writes the rule's files and appends it to the engine's rules, with the defaults.
TEST_F(Wizard, SaveWritesAndAppendsTheRule) {
  // Save after the default pages: accepted, one rule with a ten-character identifier, and the
  // wizard's default schedule, retries and flags.
  Name("Photos");
  Next();
  TwoFolders();
  for (int step = 1; step < 5; ++step) Next();
  wizard.SaveButton()->click();
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  ASSERT_EQ(service->RuleCount(), 1);
  ASSERT_EQ(wizard.Rule.Identifier.size(), 10u);
  const TSyncItem saved = *service->RuleCopy(wizard.Rule.Identifier);
  EXPECT_EQ(saved.Name, "Photos");
  EXPECT_EQ(saved.SyncSchedule, TSyncTime::Daily);
  EXPECT_EQ(saved.RepeatType, TRepeatEvery::Days);
  EXPECT_EQ(saved.RepeatEvery, 1);
  EXPECT_EQ(saved.MaxRetries, 10);
  EXPECT_FALSE(saved.RequireConfirmation || saved.DeletionDisabled || saved.SyncOnDeviceDisconnect);
  EXPECT_EQ(saved.LastSyncDateTime, 0);
  const auto folder = dir / "data" / "Rules" / wizard.Rule.Identifier;
  // The rule's folder holds its ini files, with Daily expected to be stored as "1".
  EXPECT_EQ(TIniFile((folder / "rule.ini").string()).ReadString("Time Triggers", "Schedule", ""), "1");
  EXPECT_TRUE(std::filesystem::exists(folder / "location1.ini"));
}

TEST_F(Wizard, CancelWritesNothing) {
  // The answer is queued before the modal wizard starts; the cancelled wizard returns no rule and
  // creates no Rules folder.
  orvel::testing::PressInNextModal("Cancel");
  EXPECT_FALSE(NewRuleWizard(nullptr, *service).has_value());
  EXPECT_EQ(service->RuleCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "Rules"));
}

// A new user's path: the wizard with a local folder and a folder on an FTP server, added through
// the real dialog, then the rule syncs.
TEST_F(Wizard, LocalToFtpRuleMadeWithTheWizardSyncs) {
  auto server = StartFtp();
  // Needs a local FTP server, so the test is skipped where none can run.
  if (!server) GTEST_SKIP() << "no FTP server can run here";
  server->MakeFolder("/site");
  orvel::testing::WriteFile(dir / "local" / "index.html", "<h1>hello</h1>");
  std::optional<TSyncItem> made;
  // The outer action runs inside the modal wizard; each inner ActInNextModal is registered before
  // Add is clicked, because the location dialog blocks until it is answered.
  ActInNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TFormNewDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->DetailsStep()->NameEdit()->setText("Web site");
    dialog->NextButton()->click();
    ActInNextModal([&](QWidget* add) {
      auto* location = qobject_cast<TFormNewLocation*>(add);
      // A local folder first, chosen through the location dialog.
      location->LocalPath()->setText(QString::fromStdString(Folder("local")));
      location->ChooseButton()->click();
    });
    dialog->LocationsStep()->AddButton()->click();
    ActInNextModal([&](QWidget* add) {
      auto* location = qobject_cast<TFormNewLocation*>(add);
      // Then an FTP location, using the test server's port and credentials.
      location->KindButton(TFolderType::FTP)->click();
      location->FtpHost()->setText("127.0.0.1");
      location->FtpPort()->setValue(server->Port());
      location->FtpUser()->setText(QString::fromStdString(server->UserName()));
      location->FtpPassword()->setText(QString::fromStdString(server->Password()));
      location->FtpPath()->setText("/site/");
      location->ChooseButton()->click();
    });
    dialog->LocationsStep()->AddButton()->click();
    EXPECT_EQ(dialog->Rule.LocationCount(), 2);
    // Through every page to Overview; Save accepts the wizard, so NewRuleWizard below returns the
    // rule.
    for (int step = 1; step < 5; ++step) dialog->NextButton()->click();
    EXPECT_EQ(dialog->OverviewStep()->FtpLine()->text(), "FTP: yes");
    dialog->SaveButton()->click();
  });
  made = NewRuleWizard(nullptr, *service);
  ASSERT_TRUE(made.has_value());
  ASSERT_EQ(service->RuleCount(), 1);
  // The password went to the secret store, not into the location file.
  const auto folder = dir / "data" / "Rules" / made->Identifier;
  EXPECT_EQ(orvel::testing::ReadFile(folder / "location1.ini").find(server->Password()), std::string::npos);
  // The saved rule is run once, and the local file must arrive on the server.
  const TRunResult result = TRuleRun(*service).Syncronise(service->Rules()[0]);
  EXPECT_EQ(result, TRunResult::Completed);
  EXPECT_EQ(orvel::testing::ReadFile(server->Local("/site/index.html")), "<h1>hello</h1>");
}

}  // namespace
}  // namespace orvel::windows
