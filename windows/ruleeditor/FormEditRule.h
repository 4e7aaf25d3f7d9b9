#pragma once

#include <QDialog>

#include "engine/model/SyncItem.h"
#include "engine/service/SyncService.h"
#include "toolkit/FXThemeClient.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTabBar;

namespace orvel::toolkit {
class FXButton;
}

namespace orvel::windows {

class TConfigurationOptions;
class TExceptionLists;
class TFormHeader;
class TLocationList;
class TTriggerOptions;

enum class TCreatePages : int { Detalies = 0, Locations = 1, Triggers = 2, Exeptions = 3, Configuraton = 4 };

// "Edit rule": edits a copy of one rule; only "Save" hands the copy to the engine, which writes
// the rule's files and puts it in place of the rule in one operation.
class TFormEditRule : public QDialog, public toolkit::FXThemeClient {
  Q_OBJECT
public:
  explicit TFormEditRule(TSyncService& service, QWidget* parent = nullptr);

  bool LocationsNeedUpdate = false;  // the location files must be written on save
  int Page = 255;                    // kept for the form's record; nothing reads it
  TSyncItem Rule;                    // the copy being edited
  int OverrideRuleID = -1;           // position of the rule in the service's list

  void LoadSettings();
  void RuleUpdated();
  void UpdateLocations();
  void LoadExtensions();
  void SelectPage(TCreatePages page, bool force);

  // Actions of the controls, as the user triggers them.
  void AddLocation();
  void ClearCachedIndex();
  void Save();

  void UpdateTheme(bool force) override;

  // Controls, for tests.
  QLineEdit* NameEdit() const { return name_; }
  QPlainTextEdit* DescriptionEdit() const { return description_; }
  QLabel* LastSynced() const { return lastSynced_; }
  TLocationList* Locations() const { return locations_; }
  QWidget* EmptyPanel() const { return emptyPanel_; }
  TTriggerOptions* Triggers() const { return triggers_; }
  TExceptionLists* Exceptions() const { return exceptions_; }
  TConfigurationOptions* Configuration() const { return configuration_; }
  toolkit::FXButton* SaveButton() const { return save_; }
  toolkit::FXButton* CancelButton() const { return cancel_; }
  toolkit::FXButton* AddLocationButton() const { return addLocation_; }
  QTabBar* PageSelector() const { return pages_; }
  QStackedWidget* PageArea() const { return area_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* MakeDetailsPage();
  QWidget* MakeLocationsPage();
  void TriggerUpdate();

  TSyncService& service_;
  bool loading_ = false;

  TFormHeader* header_;
  QTabBar* pages_;
  QStackedWidget* area_;
  QLineEdit* name_;
  QPlainTextEdit* description_;
  QLabel* lastSynced_;
  toolkit::FXButton* addLocation_;
  QStackedWidget* locationArea_;
  TLocationList* locations_;
  QWidget* emptyPanel_;
  TTriggerOptions* triggers_;
  TExceptionLists* exceptions_;
  TConfigurationOptions* configuration_;
  toolkit::FXButton* cancel_;
  toolkit::FXButton* save_;
};

// "Unable to save rule" with the reason the engine refused a new or edited rule.
void ShowRuleSaveError(const TSyncService::TRuleChange& change);

// The Sync Center's "Edit": runs the editor modally on a copy of the rule at `ruleIndex` and, on
// "Save", hands the edited copy to the engine as one replace operation. True when it was saved.
bool EditRule(QWidget* parent, TSyncService& service, int ruleIndex);

}  // namespace orvel::windows
