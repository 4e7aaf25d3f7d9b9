/*
 * Builds a new sync rule in a modal dialog of six stacked pages, with a column of checkable
 * buttons that only marks the current page. Back and Next both go through GoToStep: Back forces
 * the move, while Next first checks the page being left and stays put if that check fails. The
 * dialog owns Rule and passes it by reference to the locations page, so the list there edits Rule
 * in place; the other pages are read into Rule only by Save, which hands Rule to the service and
 * accepts the dialog on success.
 */
#include "windows/wizard/FormNewDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "engine/service/SyncService.h"
#include "engine/store/RuleStore.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXPanel.h"
#include "toolkit/FXThemeManager.h"
#include "windows/common/UIUtilities.h"
#include "windows/location/FormHeader.h"
#include "windows/location/FormNewLocation.h"
#include "windows/ruleeditor/FormEditRule.h"
#include "windows/ruleeditor/LocationList.h"
#include "windows/wizard/WizardConfigurationStep.h"
#include "windows/wizard/WizardDetailsStep.h"
#include "windows/wizard/WizardExceptionsStep.h"
#include "windows/wizard/WizardLocationsStep.h"
#include "windows/wizard/WizardOverviewStep.h"
#include "windows/wizard/WizardTriggersStep.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

TFormNewDialog::TFormNewDialog(TSyncService& service, QWidget* parent) : QDialog(parent), service_(service) {
  setWindowTitle("Create New Rule");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedWidth(875);
  setMinimumHeight(500);
  resize(875, 560);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 18, 24, 18);
  column->setSpacing(14);
  header_ = new TFormHeader(Glyph::SyncFolder, "Create a new syncronisation rule",
                            "Add below all directories you wish to sync", this, false);
  column->addWidget(header_);

  auto* middle = new QHBoxLayout;
  middle->setSpacing(20);
  auto* map = new toolkit::FXPanel(this);
  map->setProperty("orvelKind", "navigation");
  auto* mapColumn = new QVBoxLayout(map);
  mapColumn->setContentsMargins(8, 10, 8, 10);
  mapColumn->setSpacing(4);
  // Indexed by step, so the order must match the pages added to steps_ below, with exactly
  // StepCount names.
  const char* names[] = {"Detalies", "Synced locations", "Triggers", "Configurations", "Exceptions", "Overview"};
  for (int step = 0; step < StepCount; ++step) {
    map_[step] = new FXButton(names[step], std::nullopt, FXButtonStyle::Flat, map);
    map_[step]->setCheckable(true);
    // A map, not a menu: the user moves with Next and the back button only.
    map_[step]->setAttribute(Qt::WA_TransparentForMouseEvents);
    map_[step]->setFocusPolicy(Qt::NoFocus);
    map_[step]->setMinimumWidth(170);
    mapColumn->addWidget(map_[step]);
  }
  mapColumn->addStretch(1);
  middle->addWidget(map);

  steps_ = new QStackedWidget(this);
  details_ = new TWizardDetailsStep(steps_);
  // Given Rule by reference, so edits in this page's list reach the Rule that the step 1 checks in
  // GoToStep read.
  locations_ = new TWizardLocationsStep(Rule, steps_);
  triggers_ = new TWizardTriggersStep(steps_);
  configuration_ = new TWizardConfigurationStep(steps_);
  exceptions_ = new TWizardExceptionsStep(steps_);
  overview_ = new TWizardOverviewStep(steps_);
  // This order fixes the stack indices 0 to 5 that GoToStep, the map buttons and the overview
  // index 5 rely on.
  for (QWidget* step : std::initializer_list<QWidget*>{details_, locations_, triggers_, configuration_, exceptions_, overview_})
    steps_->addWidget(step);
  middle->addWidget(steps_, 1);
  column->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  cancel_ = new FXButton("Cancel", Glyph::Clear, FXButtonStyle::Flat, this);
  back_ = new FXButton({}, Glyph::Previous, FXButtonStyle::Normal, this);
  back_->setToolTip("Back");
  next_ = new FXButton("Next", Glyph::Next, FXButtonStyle::Accent, this);
  save_ = new FXButton("Save", Glyph::CheckMark, FXButtonStyle::Accent, this);
  cancel_->setMinimumWidth(110);
  next_->setMinimumWidth(110);
  save_->setMinimumWidth(110);
  for (FXButton* button : {cancel_, back_, next_, save_}) bottom->addWidget(button);
  column->addLayout(bottom);

  connect(cancel_, &FXButton::clicked, this, &QDialog::reject);
  connect(back_, &FXButton::clicked, this, [this] {
    // Back forces the move, so leaving a page backwards never validates it.
    if (CurrentStep - 1 >= 0) GoToStep(CurrentStep - 1, true);
  });
  connect(next_, &FXButton::clicked, this, [this] {
    // Next does not force, so the page being left is validated; on the last page it does nothing,
    // and Save takes over.
    if (CurrentStep + 1 < StepCount) GoToStep(CurrentStep + 1, false);
  });
  connect(save_, &FXButton::clicked, this, &TFormNewDialog::Save);
  // Enter in the details page clicks Next instead of calling GoToStep, so it gets the same bounds
  // check and validation.
  connect(details_, &TWizardDetailsStep::NextRequested, next_, &FXButton::click);
  connect(locations_->AddButton(), &FXButton::clicked, this, &TFormNewDialog::AddLocation);
  connect(locations_->List(), &TLocationList::Changed, this, &TFormNewDialog::RefreshLocationList);
  connect(triggers_, &TTriggerOptions::Changed, this, &TFormNewDialog::ScheduleChanged);

  // GoToStep(0, true) disables Back, checks the first map button and hides Save; ScheduleChanged
  // runs once by hand because the triggers page set its Daily default in its constructor, before
  // the connection above existed.
  UpdateTheme(true);
  GoToStep(0, true);
  ScheduleChanged();
}

void TFormNewDialog::ScheduleChanged() {
  configuration_->RequireConfirmation()->setVisible(triggers_->Schedule() != TSyncTime::Manual);
}

void TFormNewDialog::GoToStep(int step, bool force) {
  if (step < 0 || step >= StepCount) return;
  // Only the page being left is checked, not the target; Next and Back only ever move by one, so
  // every page is checked on the way forward.
  if (!force) {
    if (step == CurrentStep) return;
    if (CurrentStep == 0) {
      // Name and description are copied into Rule before the check, so Rule holds them even when
      // the move is refused; any non-empty name passes.
      Rule.Name = details_->NameEdit()->text().toStdString();
      Rule.Description = details_->DescriptionEdit()->toPlainText().toStdString();
      if (Rule.Name.empty()) {
        details_->ShowError(true);
        return;
      }
    }
    if (CurrentStep == 1) {
      if (Rule.LocationCount() < 2) {
        ErrorDialog("This rule is invalid!", "At least 2 locations are required to create a syncronisation rule.");
        return;
      }
      // With both locations OnlyReadFrom this check refuses; turning one of them into OnlyWriteTo
      // lets the move pass.
      if (Rule.GetReadLocations() < 1 || Rule.GetWriteLocations() < 1) {
        ErrorDialog("This rule is invalid!", "At least 1 write location and 1 read location is needed.");
        return;
      }
    }
  }
  // Refilled on every entry, so the overview shows the current Rule and a next-sync time computed
  // at that moment.
  if (step == 5) FillOverview();
  CurrentStep = step;
  steps_->setCurrentIndex(step);
  for (int index = 0; index < StepCount; ++index) {
    map_[index]->setChecked(index == step);
    map_[index]->SetStyle(index == step ? FXButtonStyle::Accent : FXButtonStyle::Flat);
  }
  back_->setEnabled(CurrentStep != 0);
  next_->setVisible(CurrentStep != 5);
  // isVisibleTo(this) is used instead of isVisible, so Save is right even before the dialog is
  // shown, as in the constructor; Save appears only on the last page.
  save_->setVisible(!next_->isVisibleTo(this));
}

void TFormNewDialog::FillOverview() {
  // The schedule comes from the triggers page, since Rule gets it only in Save; a 5000 ms sync
  // interval gives a time five seconds from now.
  overview_->Fill(Rule, TWizardOverviewStep::NextSyncText(triggers_->Schedule() == TSyncTime::Manual,
                                                          service_.MilisecondSync()));
}

void TFormNewDialog::RefreshLocationList() { locations_->RefreshLocationList(); }

void TFormNewDialog::AddLocation() {
  // The location dialog adds to Rule directly; the list is refreshed whatever the dialog's
  // outcome, so the empty panel and the list follow Rule.
  TFormNewLocation dialog(service_, this);
  dialog.AddLocationToRule(Rule);
  RefreshLocationList();
}

void TFormNewDialog::Save() {
  // Every page is copied into Rule here, the name and description again because they may have
  // changed after step 0 was left.
  Rule.Name = details_->NameEdit()->text().toStdString();
  Rule.Description = details_->DescriptionEdit()->toPlainText().toStdString();
  Rule.MaxRetries = configuration_->MaxRetries()->value();
  Rule.SyncOnDeviceDisconnect = configuration_->ContinueOnDisconnect()->isChecked();
  Rule.ClearIndexOnDisconnect = configuration_->ClearIndexOnDisconnect()->isChecked();
  Rule.RequireConfirmation = configuration_->RequireConfirmation()->isChecked();
  Rule.DeletionDisabled = configuration_->DisableDeletion()->isChecked();
  Rule.ExeptFileNames = exceptions_->Values(TExceptionLists::Files);
  Rule.ExeptFolderNames = exceptions_->Values(TExceptionLists::Folders);
  Rule.ExeptFileExt = exceptions_->Values(TExceptionLists::Extensions);
  Rule.SyncSchedule = triggers_->Schedule();
  Rule.RepeatType = triggers_->Unit();
  Rule.RepeatEvery = triggers_->Count();
  // An identifier is made only while none is set, so a save the service refuses and the user
  // retries keeps the same identifier.
  if (Rule.Identifier.empty()) TRuleStore(service_).GenerateNewIdentifier(Rule);
  const TSyncService::TRuleChange result = service_.AddRuleChecked(Rule);
  // On failure the dialog stays open with the error shown, so the rule can be fixed and saved
  // again.
  if (result)
    accept();
  else
    ShowRuleSaveError(result);
}

void TFormNewDialog::UpdateTheme(bool) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  theme->ApplyTheme(this);
  header_->UpdateTheme();
  ApplyFormTheme(this);
  TFormHeader::StyleHeadings(this);
  locations_->List()->UpdateTheme();
  configuration_->UpdateTheme();
}

std::optional<TSyncItem> NewRuleWizard(QWidget* parent, TSyncService& service) {
  TFormNewDialog wizard(service, parent);
  // Cancel or closing the window yields no rule; on success the copy includes the identifier set
  // by Save.
  if (wizard.exec() != QDialog::Accepted) return std::nullopt;
  return wizard.Rule;
}

}  // namespace orvel::windows
