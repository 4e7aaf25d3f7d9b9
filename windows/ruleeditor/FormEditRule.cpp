/*
 * Runs a dialog that edits `Rule`, a copy of one sync rule, across five pages chosen by a tab bar
 * whose index equals the stacked widget's index. Callers set `Rule` and then call `LoadSettings`,
 * which fills the controls while `loading_` is set so that their change signals do not write back.
 * After that, each control writes its value straight into `Rule`. Name, description, trigger and
 * location changes also call `RuleUpdated` to refresh the title, the repeat group and the Save
 * button. The exception lists are read into `Rule` only by `LoadExtensions` during `Save`. `Save`
 * hands a copy of `Rule` and `LocationsNeedUpdate` to the service, and the dialog accepts only
 * when that succeeds.
 */
#include "windows/ruleeditor/FormEditRule.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "engine/service/SyncService.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXGlyphLabel.h"
#include "toolkit/FXPanel.h"
#include "toolkit/FXThemeManager.h"
#include "windows/common/FormDataLoading.h"
#include "windows/common/UIUtilities.h"
#include "windows/location/FormHeader.h"
#include "windows/location/FormNewLocation.h"
#include "windows/ruleeditor/ConfigurationOptions.h"
#include "windows/ruleeditor/ExceptionLists.h"
#include "windows/ruleeditor/LocationList.h"
#include "windows/ruleeditor/TriggerOptions.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

TFormEditRule::TFormEditRule(TSyncService& service, QWidget* parent) : QDialog(parent), service_(service) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The minimum equals the start size, so the dialog can grow but never shrink below 750×600.
  resize(750, 600);
  setMinimumSize(750, 600);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 18, 24, 18);
  column->setSpacing(12);
  header_ = new TFormHeader(Glyph::SyncFolder, "Edit Rule", "Change the configuration of this  rule", this);
  column->addWidget(header_);

  pages_ = new QTabBar(this);
  pages_->setDrawBase(false);
  pages_->setExpanding(false);
  // The tab order matches the `TCreatePages` values 0–4 and the order in which pages are added to
  // `area_` below; `SelectPage` relies on both indices being equal.
  for (const char* page : {"Detalies", "Locations", "Triggers", "Exeptions", "Configuration"}) pages_->addTab(page);
  column->addWidget(pages_);

  area_ = new QStackedWidget(this);
  area_->addWidget(MakeDetailsPage());
  area_->addWidget(MakeLocationsPage());
  triggers_ = new TTriggerOptions("Trigger time interval", "Repeat every...", this);
  area_->addWidget(triggers_);
  exceptions_ = new TExceptionLists("Exeptions", this);
  area_->addWidget(exceptions_);
  // `true` adds the danger zone, which makes `ClearIndexButton()` non-null for the connect further
  // down.
  configuration_ = new TConfigurationOptions("Configurations", true, this);
  area_->addWidget(configuration_);
  column->addWidget(area_, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  cancel_ = new FXButton("Cancel", Glyph::Clear, FXButtonStyle::Flat, this);
  save_ = new FXButton("Save", Glyph::CheckMark, FXButtonStyle::Accent, this);
  cancel_->setMinimumWidth(110);
  save_->setMinimumWidth(110);
  bottom->addWidget(cancel_);
  bottom->addWidget(save_);
  column->addLayout(bottom);

  // When the user clicks a tab, the tab bar already holds that index, so `SelectPage` only
  // switches `area_`.
  connect(pages_, &QTabBar::currentChanged, this, [this](int page) { SelectPage(static_cast<TCreatePages>(page), false); });
  // `name_`, `description_`, `locations_` and `addLocation_` exist only because the page builders
  // ran above, so these connects must come after them.
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (loading_) return;
    Rule.Name = text.toStdString();
    RuleUpdated();
  });
  connect(description_, &QPlainTextEdit::textChanged, this, [this] {
    if (loading_) return;
    Rule.Description = description_->toPlainText().toStdString();
    RuleUpdated();
  });
  // A mode toggle or a removal in the list has already changed `Rule`; this marks the location
  // files for writing and rebuilds the list, even while loading.
  connect(locations_, &TLocationList::Changed, this, [this] {
    LocationsNeedUpdate = true;
    UpdateLocations();
  });
  connect(addLocation_, &FXButton::clicked, this, &TFormEditRule::AddLocation);
  connect(triggers_, &TTriggerOptions::Changed, this, [this] {
    if (!loading_) TriggerUpdate();
  });
  // Each check box writes its own bool field of `Rule` through the member pointer. These fields do
  // not affect the title or the Save button, so no `RuleUpdated` call follows.
  const auto bind = [this](QCheckBox* box, bool TSyncItem::*field) {
    connect(box, &QCheckBox::toggled, this, [this, field](bool checked) {
      if (!loading_) Rule.*field = checked;
    });
  };
  bind(configuration_->ContinueOnDisconnect(), &TSyncItem::SyncOnDeviceDisconnect);
  bind(configuration_->ClearIndexOnDisconnect(), &TSyncItem::ClearIndexOnDisconnect);
  bind(configuration_->RequireConfirmation(), &TSyncItem::RequireConfirmation);
  bind(configuration_->DisableDeletion(), &TSyncItem::DeletionDisabled);
  connect(configuration_->MaxRetries(), &QSpinBox::valueChanged, this, [this](int value) {
    if (!loading_) Rule.MaxRetries = value;
  });
  connect(configuration_->ClearIndexButton(), &FXButton::clicked, this, &TFormEditRule::ClearCachedIndex);
  connect(cancel_, &FXButton::clicked, this, &QDialog::reject);
  connect(save_, &FXButton::clicked, this, &TFormEditRule::Save);

  // The theme is applied before the first page is shown.
  UpdateTheme(true);
  // Page 0 is already the tab bar's index, so this call only sets `area_`.
  SelectPage(TCreatePages::Detalies, true);
}

// Creates `name_`, `description_` and `lastSynced_`, which the constructor connects after this
// returns.
QWidget* TFormEditRule::MakeDetailsPage() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(8);
  auto* nameLabel = new QLabel("Rule Name", page);
  nameLabel->setProperty("orvelHeading", true);
  column->addWidget(nameLabel);
  name_ = new QLineEdit(page);
  name_->setPlaceholderText("Type a name");
  column->addWidget(name_);
  column->addSpacing(6);
  auto* descriptionLabel = new QLabel("Rule Description", page);
  descriptionLabel->setProperty("orvelHeading", true);
  column->addWidget(descriptionLabel);
  description_ = new QPlainTextEdit(page);
  description_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Routes the description's key presses through `eventFilter`, which swallows Return and Enter.
  description_->installEventFilter(this);
  column->addWidget(description_, 1);
  auto* lastRow = new QHBoxLayout;
  lastRow->addWidget(new QLabel("Last synced:", page));
  lastSynced_ = new QLabel(page);
  lastRow->addWidget(lastSynced_, 1);
  column->addLayout(lastRow);
  return page;
}

QWidget* TFormEditRule::MakeLocationsPage() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(8);
  auto* top = new QHBoxLayout;
  auto* heading = new QLabel("Added Locations", page);
  heading->setProperty("orvelHeading", true);
  top->addWidget(heading, 1);
  addLocation_ = new FXButton("Add location...", Glyph::NewFolder, FXButtonStyle::Accent, page);
  auto* help = new FXButton({}, Glyph::Help, FXButtonStyle::Normal, page);
  help->setToolTip("Help");
  connect(help, &FXButton::clicked, this, [] { ShowHelp(THelpTopic::Locations); });
  top->addWidget(addLocation_);
  top->addWidget(help);
  column->addLayout(top);
  locationArea_ = new QStackedWidget(page);
  locations_ = new TLocationList(TLocationList::TInfoStyle::Editor, locationArea_);
  // The list keeps a pointer to this form's `Rule` member. Move-assigning a new rule into `Rule`
  // later keeps that address, so the next `Refresh` shows the loaded locations.
  locations_->SetRule(&Rule);
  emptyPanel_ = new toolkit::FXPanel(locationArea_);
  auto* empty = new QVBoxLayout(emptyPanel_);
  auto* emptyText = new QLabel("No locations have been added!", emptyPanel_);
  emptyText->setAlignment(Qt::AlignCenter);
  empty->addWidget(emptyText);
  // `locations_` becomes stack index 0 and `emptyPanel_` index 1; `UpdateLocations` picks between
  // them by widget, not by index.
  locationArea_->addWidget(locations_);
  locationArea_->addWidget(emptyPanel_);
  column->addWidget(locationArea_, 1);
  return page;
}

bool TFormEditRule::eventFilter(QObject* watched, QEvent* event) {
  // The description is one paragraph: Enter adds no line break.
  if (watched == description_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Returning true consumes the key press, so the text edit never inserts a line break for it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The `bool` argument is ignored. An index outside the 0–4 pages of `area_` leaves everything
// unchanged.
void TFormEditRule::SelectPage(TCreatePages page, bool) {
  const int number = static_cast<int>(page);
  if (number < 0 || number >= area_->count()) return;
  area_->setCurrentIndex(number);
  // Keeps the tab bar in step when a page is chosen from code rather than by clicking.
  if (pages_->currentIndex() != number) pages_->setCurrentIndex(number);
}

void TFormEditRule::LoadSettings() {
  // While set, the change signals from the setters below leave `Rule` untouched; `RuleUpdated`
  // still runs through `UpdateLocations`.
  loading_ = true;
  lastSynced_->setText(QString::fromStdString(DateTimeToText(Rule.LastSyncDateTime)));
  name_->setText(QString::fromStdString(Rule.Name));
  description_->setPlainText(QString::fromStdString(Rule.Description));
  UpdateLocations();
  triggers_->SetValues(Rule.SyncSchedule, Rule.RepeatType, Rule.RepeatEvery);
  exceptions_->SetValues(TExceptionLists::Files, Rule.ExeptFileNames);
  exceptions_->SetValues(TExceptionLists::Folders, Rule.ExeptFolderNames);
  exceptions_->SetValues(TExceptionLists::Extensions, Rule.ExeptFileExt);
  configuration_->ContinueOnDisconnect()->setChecked(Rule.SyncOnDeviceDisconnect);
  configuration_->ClearIndexOnDisconnect()->setChecked(Rule.ClearIndexOnDisconnect);
  configuration_->RequireConfirmation()->setChecked(Rule.RequireConfirmation);
  configuration_->DisableDeletion()->setChecked(Rule.DeletionDisabled);
  // The spin box clamps this to its 0..50 range, and the lambda does not write the clamped value
  // back while loading.
  configuration_->MaxRetries()->setValue(Rule.MaxRetries);
  loading_ = false;
  // A freshly loaded rule has no pending location writes.
  LocationsNeedUpdate = false;
  RuleUpdated();
}

// Copies all three trigger values at once, so schedule, unit and count always stay consistent in
// `Rule`.
void TFormEditRule::TriggerUpdate() {
  Rule.SyncSchedule = triggers_->Schedule();
  Rule.RepeatType = triggers_->Unit();
  Rule.RepeatEvery = triggers_->Count();
  RuleUpdated();
}

// Save is enabled only with a non-empty name, at least two locations, and non-zero counts from
// both `GetReadLocations` and `GetWriteLocations`. For example, a named rule with only one
// location keeps Save disabled.
void TFormEditRule::RuleUpdated() {
  setWindowTitle(Rule.Name.empty() ? QString("Edit rule")
                                   : QString("Edit rule \"%1\"").arg(QString::fromStdString(Rule.Name)));
  // The repeat controls are visible only for the `RepeatEvery` schedule.
  triggers_->RepeatGroup()->setVisible(Rule.SyncSchedule == TSyncTime::RepeatEvery);
  save_->setEnabled(!Rule.Name.empty() && Rule.LocationCount() >= 2 && Rule.GetReadLocations() > 0 &&
                    Rule.GetWriteLocations() > 0);
}

// Rebuilds the list from `Rule`; with zero locations the empty-notice panel replaces the list.
void TFormEditRule::UpdateLocations() {
  locations_->Refresh();
  locationArea_->setCurrentWidget(Rule.LocationCount() == 0 ? emptyPanel_ : static_cast<QWidget*>(locations_));
  RuleUpdated();
}

// Nothing connects to the exception lists' `Changed` signal here, so edits there reach `Rule` only
// when `Save` calls this.
void TFormEditRule::LoadExtensions() {
  Rule.ExeptFileNames = exceptions_->Values(TExceptionLists::Files);
  Rule.ExeptFolderNames = exceptions_->Values(TExceptionLists::Folders);
  Rule.ExeptFileExt = exceptions_->Values(TExceptionLists::Extensions);
}

void TFormEditRule::AddLocation() {
  TFormNewLocation dialog(service_, this);
  // The new-location dialog adds directly to `Rule`; the flag is set only when it reports success,
  // but the list is rebuilt in either case.
  if (dialog.AddLocationToRule(Rule)) LocationsNeedUpdate = true;
  UpdateLocations();
}

void TFormEditRule::ClearCachedIndex() {
  const int answer = ButtonDialog(
      "Are you sure?",
      "The cached index is a list of files && folders each location had the last time It was synced. While this is not "
      "critical, It is required to be able to detect any files that may have been deleted.\rAny files that were deleted "
      "since the last sync will be treated as If they are missing files and will be synced from another location.\r\r"
      "Proceed?",
      {FXStandardButton::Yes, FXStandardButton::No}, this);
  // Any answer other than Yes, including closing the dialog, leaves the locations alone.
  if (answer != FXModalResult::Yes) return;
  for (TSyncFolder& location : Rule.Locations) location.ClearLocationCache();
  // Marks the locations for writing when the rule is saved.
  LocationsNeedUpdate = true;
}

void TFormEditRule::Save() {
  // The exception lists must be copied in first, or the saved copy would carry the lists as they
  // were loaded.
  LoadExtensions();
  TSyncItem edited;
  // The service receives a separate copy, so `Rule` and the controls stay as they are if saving
  // fails.
  Rule.CopyTo(edited);
  TFormDataLoading wait(this);
  wait.SetupForm();
  setEnabled(false);  // the window stays responsive while the files are written, but takes no input
  // Both `waitWindow` and `sincePaint`, which the callback captures, are local to this call.
  QPointer<TFormDataLoading> waitWindow(&wait);
  QElapsedTimer sincePaint;
  sincePaint.start();
  edited.OnSaveItem = [waitWindow, &sincePaint] {
    // Every index entry calls this; a paint every 50 ms keeps the window alive without slowing the save.
    if (!waitWindow || !waitWindow->isVisible() || sincePaint.elapsed() < 50) return;
    sincePaint.restart();
    // Only non-input events such as paints and timers are processed, so the user cannot act on the
    // disabled dialog during the save.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!waitWindow->hasFocus()) waitWindow->activateWindow();
  };
  const TSyncService::TRuleChange result = service_.ReplaceRule(std::move(edited), LocationsNeedUpdate);
  // The wait window is closed and the dialog re-enabled before any error dialog appears.
  wait.CloseForm();
  setEnabled(true);
  // On failure the dialog stays open with all edits kept, so the user can retry.
  if (result)
    accept();
  else
    ShowRuleSaveError(result);
}

// The `bool` argument is ignored. It returns when there is no theme manager, then themes the
// dialog, the header, the headings, the location list and the options panel in turn.
void TFormEditRule::UpdateTheme(bool) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  theme->ApplyTheme(this);
  header_->UpdateTheme();
  ApplyFormTheme(this);
  TFormHeader::StyleHeadings(this);
  locations_->UpdateTheme();
  configuration_->UpdateTheme();
}

void ShowRuleSaveError(const TSyncService::TRuleChange& change) {
  using Result = TSyncService::TRuleChange::Result;
  QString text;
  switch (change.Outcome) {
    // `Done` means success, so no dialog is shown.
    case Result::Done: return;
    case Result::SyncRunning:
      text = "The rule cannot be saved while a sync is running. Try again when it has finished.";
      break;
    case Result::NotFound: text = "The rule no longer exists."; break;
    case Result::WriteFailed:
      // The engine's error text is quoted into the message.
      text = "The rule's files could not be written. Error: \"" + QString::fromStdString(change.Error) + "\"";
      break;
  }
  ErrorDialog("Unable to save rule", text);
}

// Resolves the index to an identifier through a snapshot and fetches a copy by that identifier. It
// returns false for an index out of range, or when the rule is gone by the time of the copy.
bool EditRule(QWidget* parent, TSyncService& service, int ruleIndex) {
  const TServiceSnapshot snapshot = service.Snapshot();
  if (ruleIndex < 0 || ruleIndex >= static_cast<int>(snapshot.Rules.size())) return false;
  std::optional<TSyncItem> copy = service.RuleCopy(snapshot.Rules[static_cast<std::size_t>(ruleIndex)].Identifier);
  if (!copy) return false;
  TFormEditRule form(service, parent);
  form.Rule = std::move(*copy);
  // Stores the list position, not the identifier.
  form.OverrideRuleID = ruleIndex;
  form.LoadSettings();
  form.RuleUpdated();
  // The result is true only on `accept`, which only a successful `Save` calls.
  return form.exec() == QDialog::Accepted;
}

}  // namespace orvel::windows
