/*
 * Drives the rule editor against a real service: the fixture stores one rule, Open builds an
 * editor on a copy of it, and each test acts through the editor's controls. Results are checked in
 * three places: the form's own Rule copy, the service's stored rule and the rule's ini files on
 * disk. Modal dialogs are answered before the click that opens them, through SetNextAnswer on the
 * message and input boxes and ActInNextModal or PressInNextModal for whole dialogs, since such a
 * click returns only after the dialog closes. Saving and cancelling end the form with Accepted or
 * Rejected, which the tests read through result().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QStackedWidget>

#include "engine/model/SyncItem.h"
#include "engine/store/RuleStore.h"
#include "testsupport/ModalDriver.h"
#include "toolkit/FXButton.h"
#include "util/DateTime.h"
#include "util/Ini.h"
#include "windows/location/FormNewLocation.h"
#include "windows/location/tests/WindowTestSupport.h"
#include "windows/ruleeditor/ConfigurationOptions.h"
#include "windows/ruleeditor/ExceptionLists.h"
#include "windows/ruleeditor/FormEditRule.h"
#include "windows/ruleeditor/LocationList.h"
#include "windows/ruleeditor/TriggerOptions.h"

namespace orvel::windows {
namespace {

using toolkit::FXInputBox;
using toolkit::FXMessageBox;

// Rules live in the engine; the editor gets a copy, as the Sync Center hands it over.
class RuleEditor : public orvel::testing::WindowFixture {
protected:
  // The rule has two directory locations, a repeat schedule of 3 hours, 7 retries and one excluded
  // extension, so the editor's pages have non-default values to check.
  void SetUp() override {
    TSyncItem rule;
    rule.Name = "Photos";
    rule.AddLocation(Folder("a"), TFolderType::Directory, {});
    rule.AddLocation(Folder("b"), TFolderType::Directory, {});
    rule.SyncSchedule = TSyncTime::RepeatEvery;
    rule.RepeatType = TRepeatEvery::Hours;
    rule.RepeatEvery = 3;
    rule.MaxRetries = 7;
    rule.ExeptFileExt = {".tmp"};
    rule.LastSyncDateTime = EncodeDateTime({2026, 3, 4, 10, 11, 12, 0});
    // The identifier is generated before AddRuleChecked because it names the rule's folder, which
    // RuleFolder builds from id; ASSERT_TRUE ends SetUp, and so the test, if the service refuses
    // the rule.
    TRuleStore(*service).GenerateNewIdentifier(rule);
    ASSERT_TRUE(service->AddRuleChecked(rule));
    id = rule.Identifier;
  }

  // The editor as the Sync Center opens it on rule 0.
  std::unique_ptr<TFormEditRule> Open() {
    auto form = std::make_unique<TFormEditRule>(*service);
    form->Rule = *service->RuleCopy(id);
    // The stored rule is the only one, at index 0, the index the tests also use through Rules()[0]
    // and EditRule.
    form->OverrideRuleID = 0;
    // LoadSettings fills the controls from Rule, so Rule must be assigned first.
    form->LoadSettings();
    form->RuleUpdated();
    return form;
  }

  std::filesystem::path RuleFolder() const { return dir / "data" / "Rules" / id; }
  std::string RuleIni(const char* section, const char* key) const {
    // The "?" default tells a missing key apart from an empty value.
    return TIniFile((RuleFolder() / "rule.ini").string()).ReadString(section, key, "?");
  }
  static ino_t Inode(const std::filesystem::path& file) {
    struct stat info {};
    // A failed stat gives inode 0. A file replaced by a new one gets a new inode while one left
    // alone keeps it, which lets the tests tell a rewrite from an untouched file even when the
    // text is the same.
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
  }
  void ClickMode(TFormEditRule& form, int row) {
    // Item buttons are placed from the viewport width, so x lands 5 px inside the mode button of
    // the given row.
    form.Locations()->ClickAt(row, TLocationList::ModeButtonLeft(form.Locations()->viewport()->width()) + 5);
  }

  std::string id;
};

// Loading fills every control and changes nothing in the copy; saving unchanged keeps 3 hours.
TEST_F(RuleEditor, RepeatEveryThreeHoursRoundTrip) {
  auto form = Open();
  // Copied right after opening so the checks below can show that loading the controls wrote
  // nothing back into Rule.
  const TSyncItem before = form->Rule;
  EXPECT_TRUE(form->Triggers()->ScheduleButton(TSyncTime::RepeatEvery)->isChecked());
  EXPECT_EQ(form->Triggers()->ScheduleButton(TSyncTime::RepeatEvery)->text(), "Repeat every...");
  EXPECT_TRUE(form->Triggers()->UnitButton(TRepeatEvery::Hours)->isChecked());
  EXPECT_EQ(form->Triggers()->CountBox()->value(), 3);
  // isHidden rather than isVisible: the form is never shown here, so isVisible would be false for
  // every control, while isHidden reflects the repeat row's own visibility.
  EXPECT_FALSE(form->Triggers()->RepeatGroup()->isHidden());
  EXPECT_EQ(form->NameEdit()->text(), "Photos");
  EXPECT_EQ(form->Configuration()->MaxRetries()->value(), 7);
  EXPECT_EQ(form->Exceptions()->Values(TExceptionLists::Extensions), std::vector<std::string>{".tmp"});
  EXPECT_EQ(form->LastSynced()->text().toStdString(), DateTimeToText(before.LastSyncDateTime));
  EXPECT_FALSE(form->LocationsNeedUpdate);
  EXPECT_EQ(form->Rule.SyncSchedule, before.SyncSchedule);
  EXPECT_EQ(form->Rule.RepeatType, before.RepeatType);
  EXPECT_EQ(form->Rule.RepeatEvery, before.RepeatEvery);
  EXPECT_EQ(form->Rule.MaxRetries, before.MaxRetries);
  EXPECT_EQ(form->windowTitle(), "Edit rule \"Photos\"");
  ASSERT_TRUE(form->SaveButton()->isEnabled());
  form->SaveButton()->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  const TSyncItem saved = *service->RuleCopy(id);
  EXPECT_EQ(saved.SyncSchedule, TSyncTime::RepeatEvery);
  EXPECT_EQ(saved.RepeatType, TRepeatEvery::Hours);
  EXPECT_EQ(saved.RepeatEvery, 3);
  // The values the save writes to the rule's ini, compared as text.
  EXPECT_EQ(RuleIni("Time Triggers", "Repeat"), "1");
  EXPECT_EQ(RuleIni("Time Triggers", "Repeat-every"), "3");
}

TEST_F(RuleEditor, ScheduleChoiceShowsOrHidesTheRepeatGroup) {
  auto form = Open();
  // Each click reaches form->Rule at once through Changed, before any save; the Manual click also
  // hides the repeat row.
  form->Triggers()->ScheduleButton(TSyncTime::Manual)->click();
  EXPECT_TRUE(form->Triggers()->RepeatGroup()->isHidden());
  EXPECT_EQ(form->Rule.SyncSchedule, TSyncTime::Manual);
  form->Triggers()->ScheduleButton(TSyncTime::RepeatEvery)->click();
  EXPECT_FALSE(form->Triggers()->RepeatGroup()->isHidden());
  form->Triggers()->UnitButton(TRepeatEvery::Weeks)->click();
  // setValue emits valueChanged, and as no SetValues is running, the count reaches the rule like a
  // user edit.
  form->Triggers()->CountBox()->setValue(12);
  EXPECT_EQ(form->Rule.RepeatType, TRepeatEvery::Weeks);
  EXPECT_EQ(form->Rule.RepeatEvery, 12);
}

// Save needs a name, two locations, one readable and one writable.
TEST_F(RuleEditor, SaveIsEnabledOnlyForAValidRule) {
  auto form = Open();
  // Each click advances the mode: AllAccess, then OnlyReadFrom, OnlyWriteTo and AllAccess again.
  // With row 0 read-only and row 1 still AllAccess the rule stays valid.
  ClickMode(*form, 0);
  EXPECT_EQ(form->Rule.Locations[0].LocationMode, TLocationMode::OnlyReadFrom);
  EXPECT_TRUE(form->SaveButton()->isEnabled());
  ClickMode(*form, 1);
  EXPECT_EQ(form->Rule.Locations[1].LocationMode, TLocationMode::OnlyReadFrom);
  EXPECT_FALSE(form->SaveButton()->isEnabled());  // nothing can be written
  ClickMode(*form, 1);
  ClickMode(*form, 1);  // Write To, then Both-Ways
  EXPECT_EQ(form->Rule.Locations[1].LocationMode, TLocationMode::AllAccess);
  EXPECT_TRUE(form->SaveButton()->isEnabled());
  // Any mode change marks the locations to be written again on save.
  EXPECT_TRUE(form->LocationsNeedUpdate);

  form->NameEdit()->clear();
  EXPECT_FALSE(form->SaveButton()->isEnabled());
  // With the name empty, the title drops its quoted part.
  EXPECT_EQ(form->windowTitle(), "Edit rule");
  form->NameEdit()->setText("Photos");

  // A click left of the mode button does nothing; on the remove button removes the location.
  form->Locations()->ClickAt(0, 10);
  // x = 10 lies left of the mode button, so the click changed nothing.
  EXPECT_EQ(form->Rule.LocationCount(), 2);
  form->Locations()->ClickAt(0, TLocationList::RemoveButtonLeft(form->Locations()->viewport()->width()) + 5);
  EXPECT_EQ(form->Rule.LocationCount(), 1);
  EXPECT_FALSE(form->SaveButton()->isEnabled());
  form->Locations()->ClickAt(0, TLocationList::RemoveButtonLeft(form->Locations()->viewport()->width()) + 5);
  // Removing the last location swaps the list for the empty panel.
  EXPECT_FALSE(form->EmptyPanel()->isHidden());
  EXPECT_TRUE(form->Locations()->isHidden());
}

TEST_F(RuleEditor, ExceptionsAreNormalisedAndNotRepeated) {
  auto form = Open();
  TExceptionLists* lists = form->Exceptions();
  // Extensions are normalised: "*" becomes ".", "*.txt" and "txt" both become ".txt", and ".TXT"
  // is not added beside it; empty text and a cancel add nothing. File names are kept as typed, and
  // "NODE_MODULES" is not added next to "node_modules".
  const struct {
    TExceptionLists::TList list;
    std::optional<QString> typed;
    QStringList expected;
  } steps[] = {
      {TExceptionLists::Extensions, "*", {".tmp", "."}},
      {TExceptionLists::Extensions, "*.txt", {".tmp", ".", ".txt"}},
      {TExceptionLists::Extensions, "txt", {".tmp", ".", ".txt"}},
      {TExceptionLists::Extensions, ".TXT", {".tmp", ".", ".txt"}},
      {TExceptionLists::Extensions, "", {".tmp", ".", ".txt"}},
      {TExceptionLists::Extensions, std::nullopt, {".tmp", ".", ".txt"}},
      {TExceptionLists::Files, "*.*", {"*.*"}},
      {TExceptionLists::Files, "Thumbs.db", {"*.*", "Thumbs.db"}},
      {TExceptionLists::Folders, "node_modules", {"node_modules"}},
      {TExceptionLists::Folders, "NODE_MODULES", {"node_modules"}},
  };
  for (const auto& step : steps) {
    // Labels any failure with the typed text, or "(cancelled)" for the nullopt step.
    SCOPED_TRACE(step.typed.value_or("(cancelled)").toStdString());
    // Each step answers the next input box with its text, or cancels it with nullopt, then clicks
    // Add and compares the whole list.
    FXInputBox::SetNextAnswer(step.typed);
    lists->AddButton(step.list)->click();
    QStringList shown;
    for (int row = 0; row < lists->List(step.list)->count(); ++row) shown << lists->List(step.list)->item(row)->text();
    EXPECT_EQ(shown, step.expected);
  }
  // Removing row 0 drops ".tmp", which the rule had from SetUp, so the saved list is "." and
  // ".txt", written to the ini joined by "|".
  lists->List(TExceptionLists::Extensions)->item(0)->setSelected(true);
  lists->RemoveButton(TExceptionLists::Extensions)->click();
  form->SaveButton()->click();
  const TSyncItem saved = *service->RuleCopy(id);
  EXPECT_EQ(saved.ExeptFileExt, (std::vector<std::string>{".", ".txt"}));
  EXPECT_EQ(saved.ExeptFileNames, (std::vector<std::string>{"*.*", "Thumbs.db"}));
  EXPECT_EQ(RuleIni("Info", "File Extensions"), ".|.txt");
}

// Renaming alone writes rule.ini and leaves the location files as they are; a location change
// rewrites them.
TEST_F(RuleEditor, RenameOnlySaveLeavesTheLocationFiles) {
  // The file's text and inode are taken before the editor opens, so they describe what SetUp
  // stored.
  const auto location0 = RuleFolder() / "location0.ini";
  const std::string before = orvel::testing::ReadFile(location0);
  const ino_t inode = Inode(location0);
  auto form = Open();
  form->NameEdit()->setText("Holiday photos");
  form->SaveButton()->click();
  EXPECT_EQ(RuleIni("Detalies", "Name"), "Holiday photos");
  EXPECT_EQ(service->RuleCopy(id)->Name, "Holiday photos");
  EXPECT_EQ(Inode(location0), inode);
  EXPECT_EQ(orvel::testing::ReadFile(location0), before);

  // Assigning a new editor destroys the first; the mode click sets LocationsNeedUpdate, so this
  // save replaces location0.ini and its inode changes.
  form = Open();
  ClickMode(*form, 0);
  form->SaveButton()->click();
  EXPECT_NE(Inode(location0), inode);
  EXPECT_EQ(TIniFile(location0.string()).ReadString("Detalies", "Location Mode", ""), "1");
  EXPECT_EQ(service->RuleCopy(id)->Locations[0].LocationMode, TLocationMode::OnlyReadFrom);
}

TEST_F(RuleEditor, CancelDropsTheCopy) {
  auto form = Open();
  form->NameEdit()->setText("Changed");
  ClickMode(*form, 0);
  // Name and mode change only the form's copy; Cancel drops it, so the service and rule.ini keep
  // the values from SetUp.
  form->CancelButton()->click();
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_EQ(service->RuleCopy(id)->Name, "Photos");
  EXPECT_EQ(RuleIni("Detalies", "Name"), "Photos");
  EXPECT_EQ(service->RuleCopy(id)->Locations[0].LocationMode, TLocationMode::AllAccess);
}

// The engine refuses a save while a sync runs: the edit stays open and the user is told.
TEST_F(RuleEditor, SaveDuringASyncIsRefusedAndKeepsTheEditor) {
  auto form = Open();
  // Shown because the check below asks whether the refused save left the form visible; a form
  // never shown is never visible.
  form->show();
  form->NameEdit()->setText("Changed");
  service->SetSyncInProgress(true);
  // The refusal opens a message box, answered Ok in advance so the click does not block.
  FXMessageBox::SetNextAnswer(toolkit::FXModalResult::Ok);
  form->SaveButton()->click();
  // With the sync flag cleared, the same form saves on the next click.
  service->SetSyncInProgress(false);
  EXPECT_TRUE(form->isVisible());
  const auto asked = FXMessageBox::LastAnswered();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->title, "Unable to save rule");
  EXPECT_EQ(service->RuleCopy(id)->Name, "Photos");
  form->SaveButton()->click();
  EXPECT_EQ(service->RuleCopy(id)->Name, "Changed");
}

TEST_F(RuleEditor, ClearCachedIndexAsksFirst) {
  // The index is put on the stored rule before Open, so the editor's copy carries it.
  auto& stored = service->Rules()[0];
  stored.Locations[0].LastSyncSubFile = {Folder("a") + "x.txt"};
  stored.Locations[0].LastSyncFiles = {Folder("a") + "x.txt"};
  stored.Locations[0].LastSyncLoaded = true;
  auto form = Open();
  // Answering No leaves the index and the update flag as they were.
  FXMessageBox::SetNextAnswer(toolkit::FXModalResult::No);
  form->Configuration()->ClearIndexButton()->click();
  EXPECT_EQ(FXMessageBox::LastAnswered()->title, "Are you sure?");
  EXPECT_TRUE(FXMessageBox::LastAnswered()->text.endsWith("\r\rProceed?"));
  EXPECT_FALSE(form->Rule.Locations[0].LastSyncSubFile.empty());
  EXPECT_FALSE(form->LocationsNeedUpdate);
  // Yes clears the file lists and LastSyncLoaded on the copy and sets LocationsNeedUpdate, so the
  // save rewrites location0.ini with an empty Indexed-Files section.
  FXMessageBox::SetNextAnswer(toolkit::FXModalResult::Yes);
  form->Configuration()->ClearIndexButton()->click();
  EXPECT_TRUE(form->Rule.Locations[0].LastSyncSubFile.empty());
  EXPECT_TRUE(form->Rule.Locations[0].LastSyncFiles.empty());
  EXPECT_FALSE(form->Rule.Locations[0].LastSyncLoaded);
  EXPECT_TRUE(form->LocationsNeedUpdate);
  form->SaveButton()->click();
  EXPECT_TRUE(TIniFile((RuleFolder() / "location0.ini").string()).ReadSectionValues("Indexed-Files").empty());
}

TEST_F(RuleEditor, NeverSyncedRuleShowsTimeZero) {
  // The label must show exactly what DateTimeToText makes of 0.
  service->Rules()[0].LastSyncDateTime = 0;
  auto form = Open();
  EXPECT_EQ(form->LastSynced()->text().toStdString(), DateTimeToText(0));
}

// The information line tells the kind, mode and account of a location, never its password.
TEST_F(RuleEditor, InformationLines) {
  // InfoLine and ModeLabel are static, so plain TSyncFolder values are enough and no form is
  // opened.
  TSyncFolder ftp;
  ftp.FolderType = TFolderType::FTP;
  ftp.Location = BuildFtpLocationText("anna", "top secret", "ftp.example.com", "/docs/", 2121);
  ftp.LocationMode = TLocationMode::OnlyReadFrom;
  TSyncFolder network;
  network.FolderType = TFolderType::Network;
  network.Location = "/mnt/share/";
  network.LocationMode = TLocationMode::OnlyWriteTo;
  TSyncFolder local;
  local.Location = "/home/anna/";
  using Style = TLocationList::TInfoStyle;
  // The ten-character password shows as four asterisks, while the port 2121 is shown as it is.
  EXPECT_EQ(TLocationList::InfoLine(ftp, Style::Editor),
            "Type: FTP Location, Mode: Read-Only, Host: ftp.example.com, Usr: anna, Pass: ****, Port: 2121");
  EXPECT_EQ(TLocationList::InfoLine(network, Style::Editor), "Type: Network Folder, Mode: Write-Only");
  // With type and mode left at their defaults, the editor line holds only the type.
  EXPECT_EQ(TLocationList::InfoLine(local, Style::Editor), "Type: Local Directory");
  // The wizard line leaves out mode, password and port, and spells the user as Username.
  EXPECT_EQ(TLocationList::InfoLine(ftp, Style::Wizard), "Type: FTP Location, Host: ftp.example.com, Username: anna");
  EXPECT_EQ(TLocationList::InfoLine(network, Style::Wizard), "Type: Network Folder");
  EXPECT_EQ(TLocationList::ModeLabel(TLocationMode::OnlyWriteTo), "Write To");
}

TEST_F(RuleEditor, ControlsBindToTheRuleAndExplainThemselves) {
  auto form = Open();
  TConfigurationOptions* options = form->Configuration();
  EXPECT_EQ(options->Information()->text(), "Additional information will be displayed here.");
  // Clicks, setValue and setPlainText reach form->Rule at once, without a save.
  options->DisableDeletion()->click();
  options->RequireConfirmation()->click();
  options->MaxRetries()->setValue(50);
  form->DescriptionEdit()->setPlainText("new text");
  EXPECT_TRUE(form->Rule.DeletionDisabled);
  EXPECT_TRUE(form->Rule.RequireConfirmation);
  EXPECT_EQ(form->Rule.MaxRetries, 50);
  EXPECT_EQ(form->Rule.Description, "new text");
  QEvent enter(QEvent::Enter);
  // An Enter event sent straight to a control makes the information label show that control's
  // explanation, as hovering would.
  QApplication::sendEvent(options->DisableDeletion(), &enter);
  EXPECT_EQ(options->Information()->text(), "Don't allow file deletion for any location");
  QApplication::sendEvent(options->ClearIndexButton(), &enter);
  EXPECT_TRUE(options->Information()->text().startsWith("Clear the cached file and folder index"));
  // Choosing tab 4 in the page selector shows page 4 of the stacked area.
  form->PageSelector()->setCurrentIndex(4);
  EXPECT_EQ(form->PageArea()->currentIndex(), 4);
}

// Through the real add-location dialog: a new folder joins the list and makes the save write
// the location files.
TEST_F(RuleEditor, AddedLocationIsSavedWithTheRule) {
  auto form = Open();
  // Registered before the click because the add button opens the dialog modally and the click
  // returns only after the dialog closes; the callback types a path and presses Choose.
  orvel::testing::ActInNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TFormNewLocation*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->LocalPath()->setText(QString::fromStdString(Folder("c")));
    dialog->ChooseButton()->click();
  });
  form->AddLocationButton()->click();
  EXPECT_EQ(form->Locations()->Count(), 3);
  EXPECT_TRUE(form->LocationsNeedUpdate);
  form->SaveButton()->click();
  // The new location is the third, index 2, so saving writes location2.ini.
  EXPECT_TRUE(std::filesystem::exists(RuleFolder() / "location2.ini"));
  EXPECT_EQ(service->RuleCopy(id)->LocationCount(), 3);
}

TEST_F(RuleEditor, EditRuleEntryPoint) {
  orvel::testing::ActInNextModal([](QWidget* modal) {
    auto* form = qobject_cast<TFormEditRule*>(modal);
    ASSERT_NE(form, nullptr);
    form->NameEdit()->setText("Renamed");
    form->SaveButton()->click();
  });
  // EditRule returns true when the editor was saved and false when it was cancelled.
  EXPECT_TRUE(EditRule(nullptr, *service, 0));
  EXPECT_EQ(service->RuleCopy(id)->Name, "Renamed");
  orvel::testing::PressInNextModal("Cancel");
  EXPECT_FALSE(EditRule(nullptr, *service, 0));
  // Index 5 names no stored rule, and the call returns false.
  EXPECT_FALSE(EditRule(nullptr, *service, 5));
}

}  // namespace
}  // namespace orvel::windows
