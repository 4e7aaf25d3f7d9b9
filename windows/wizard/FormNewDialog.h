#pragma once

#include <QDialog>
#include <optional>

#include "engine/model/SyncItem.h"
#include "toolkit/FXThemeClient.h"

class QStackedWidget;

namespace orvel {
class TSyncService;
}

namespace orvel::toolkit {
class FXButton;
}

namespace orvel::windows {

class TFormHeader;
class TWizardConfigurationStep;
class TWizardDetailsStep;
class TWizardExceptionsStep;
class TWizardLocationsStep;
class TWizardOverviewStep;
class TWizardTriggersStep;

// "Create New Rule": builds a rule in six steps; "Save" hands it to the engine, which writes its
// files and appends it to the rules.
class TFormNewDialog : public QDialog, public toolkit::FXThemeClient {
  Q_OBJECT
public:
  static constexpr int StepCount = 6;

  explicit TFormNewDialog(TSyncService& service, QWidget* parent = nullptr);

  TSyncItem Rule;
  int CurrentStep = 0;

  // Moves to `step`; without `force` the step being left is checked first (0: a name; 1: two
  // locations, one readable and one writable) and the move refused when it fails.
  void GoToStep(int step, bool force);
  void FillOverview();
  void RefreshLocationList();
  void AddLocation();
  void Save();

  void UpdateTheme(bool force) override;

  TWizardDetailsStep* DetailsStep() const { return details_; }
  TWizardLocationsStep* LocationsStep() const { return locations_; }
  TWizardTriggersStep* TriggersStep() const { return triggers_; }
  TWizardConfigurationStep* ConfigurationStep() const { return configuration_; }
  TWizardExceptionsStep* ExceptionsStep() const { return exceptions_; }
  TWizardOverviewStep* OverviewStep() const { return overview_; }
  toolkit::FXButton* MapButton(int step) const { return map_[step]; }
  toolkit::FXButton* BackButton() const { return back_; }
  toolkit::FXButton* NextButton() const { return next_; }
  toolkit::FXButton* SaveButton() const { return save_; }
  toolkit::FXButton* CancelButton() const { return cancel_; }
  QStackedWidget* Steps() const { return steps_; }

private:
  void ScheduleChanged();

  TSyncService& service_;
  TFormHeader* header_;
  toolkit::FXButton* map_[StepCount];
  QStackedWidget* steps_;
  TWizardDetailsStep* details_;
  TWizardLocationsStep* locations_;
  TWizardTriggersStep* triggers_;
  TWizardConfigurationStep* configuration_;
  TWizardExceptionsStep* exceptions_;
  TWizardOverviewStep* overview_;
  toolkit::FXButton* cancel_;
  toolkit::FXButton* back_;
  toolkit::FXButton* next_;
  toolkit::FXButton* save_;
};

// The Sync Center's "Add new": runs the wizard modally; on "Save" the rule is written and
// appended to the service's rules, and a copy of it is returned.
std::optional<TSyncItem> NewRuleWizard(QWidget* parent, TSyncService& service);

}  // namespace orvel::windows
