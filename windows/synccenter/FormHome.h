#pragma once

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/service/ServiceSnapshot.h"
#include "toolkit/FXPanel.h"
#include "toolkit/FXThemeClient.h"
#include "util/DateTime.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QRadioButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace orvel {
class TUpdateWorker;
class TStandardVersionCheckerUpdateUrl;
}  // namespace orvel

namespace orvel::toolkit {
class FXButton;

}  // namespace orvel::toolkit

namespace orvel::windows {

class TCollapsiblePanel;
class TDrawnListView;
class TFormPreview;
class TLogModel;
class TLogRowDelegate;
class TNavButton;
class TNavigationLogo;
class TRuleRowDelegate;
class TRulesModel;
class TSyncCenterLink;

// The Sync Center: navigation pane, six pages (Home, Sync rules, Logs, Queue, Settings, About) and
// the status bar. Everything it shows comes through the link (snapshots, new log entries, rule
// summaries); everything it changes goes through the link's actions or the service's settings.
// Closing the window saves form.ini and destroys it; the program goes on without it.
class TFormHome : public QWidget, public toolkit::FXThemeClient {
  Q_OBJECT
public:
  static constexpr int kDesignWidth = 1195;
  static constexpr int kDesignHeight = 727;
  static constexpr int kNavOpen = 300;
  static constexpr int kNavCompact = 90;

  explicit TFormHome(TSyncCenterLink& link, QWidget* parent = nullptr);
  ~TFormHome() override;

  // ---- frame and rules ----
  void ShowPage(int page);
  int ActivePage() const { return activePage_; }
  static QString PageTitle(int page);
  bool NavigationOpen() const { return navOpen_; }
  void SetNavigationOpen(bool open, bool animate = true);
  void EditRule(int index);
  void DeleteRules(const QList<int>& indexes);
  void QueueRules(const QList<int>& indexes);
  void ToggleRuleSelection(int index);
  void AddNewRule();
  void DuplicateRule(int index);
  void ViewLocations(int index);
  // Opens the preview of the rule: what a run would copy and delete now. Refused while a sync runs.
  TFormPreview* PreviewRule(int index);
  void RepaintActiveList();
  const QList<int>& SelectedRules() const { return selectedRules_; }
  int ContextItem() const { return contextItem_; }
  // The context menus' actions by position (separators count).
  void RulesMenuClick(int position);
  void LogMenuClick(int position);
  QMenu* RulesMenu() const { return rulesMenu_; }
  QMenu* LogMenu() const { return logMenu_; }

  // ---- status, home, queue, logs ----
  void UpdateHomeInfo();
  void FilterLogs();
  int StatusState() const { return statusState_; }
  void StatusUpdateTick();  // 100 ms
  void StatusIconTick();    // 1000 ms
  void ConfirmClick();
  void DiscardClick();
  void PauseClick();
  void StopClick();
  void SyncTimeClick();
  bool ConfirmShown() const { return confirmShown_; }
  // Rules held by the deletion guard: one panel each on the Queue page (object name = the rule's
  // identifier) with three choices (buttons "delete", "restore", "later"): delete the files
  // everywhere (the rule's next run may delete, and it runs now), restore them from the other
  // locations (the hold is cleared and the rule runs now), or decide later (the panel goes, the
  // rule stays held and marked in the rules list until a choice is made).
  QList<toolkit::FXPanel*> MassDeletionPanels() const;
  void ConfirmMassDeletion(const std::string& identifier);
  void RestoreMissing(const std::string& identifier);
  void DecideLater(const std::string& identifier);
  // Loads the next older entries from the log's history below the ones shown; the filters apply
  // to them as to every entry.
  void ShowOlderEntries();
  // What the network-time button runs on a pool thread (the service's SyncTimeToNetwork).
  void SetTimeSyncTask(std::function<void()> task) { timeSyncTask_ = std::move(task); }

  // ---- settings, about, window state ----
  void LoadOptions();
  void LoadWindowState();
  void SaveWindowState();
  void CheckForUpdatesClick();
  static QString LinkAddress(int number);

  void UpdateTheme(bool force) override;

  // Parts the tests and pictures reach.
  TDrawnListView* RulesList() const { return rulesList_; }
  TDrawnListView* LogList() const { return logList_; }
  TRulesModel* RulesModel() const { return rulesModel_; }
  TLogModel* LogModel() const { return logModel_; }
  toolkit::FXButton* AddButton() const { return addButton_; }
  toolkit::FXButton* DeleteButton() const { return deleteButton_; }
  toolkit::FXButton* SyncSelectedButton() const { return syncSelectedButton_; }
  toolkit::FXButton* TimeSyncButton() const { return timeSyncButton_; }
  toolkit::FXButton* PauseButton() const { return pauseButton_; }
  toolkit::FXButton* StopButton() const { return stopButton_; }
  toolkit::FXButton* ConfirmButton() const { return confirmButton_; }
  toolkit::FXButton* ResumeButton() const { return resumeButton_; }
  toolkit::FXButton* OlderEntriesButton() const { return olderButton_; }
  QAbstractButton* SyncAllButton() const;
  // Shown on the Queue page for as long as syncing is paused, with or without a run.
  QWidget* PausedPanel() const { return pausedPanel_; }
  QLabel* PausedText() const { return pausedText_; }
  toolkit::FXButton* DiscardButton() const { return discardButton_; }
  toolkit::FXButton* UpdateButton() const { return updateButton_; }
  QWidget* ConfirmPanel() const { return confirmPanel_; }
  QWidget* InformationPanel() const;
  QWidget* ManagerPanel() const;
  QLabel* StatusLabel() const { return statusText_; }
  QLabel* PageTitleLabel() const { return pageTitle_; }
  QLabel* ClockLabel() const { return clockLabel_; }
  QLabel* LastSyncLabel() const { return lastSyncLabel_; }
  QLabel* LastSyncOutcomeLabel() const { return lastSyncOutcome_; }
  QLabel* TimeServerLabel() const { return timeServerLabel_; }
  QLabel* ItemLine() const { return itemLine_; }
  QLabel* EtaLine() const { return etaLine_; }
  QLabel* FileLine() const { return fileLine_; }
  QLabel* FolderLine() const { return folderLine_; }
  QLabel* ReportedLine() const { return reportedLine_; }
  QProgressBar* FtpProgress() const { return ftpProgress_; }
  QListWidget* NextList() const { return nextList_; }
  QLabel* LogCountLabel() const { return logCount_; }
  QLineEdit* LogFilterEdit() const { return logFilter_; }
  QRadioButton* KindFilter(int kind) const;
  QSlider* Slider(int which) const;  // 0 local hash, 1 server hash, 2 log count, 3 interval
  QLabel* SliderHint(int which) const;
  QCheckBox* DisableDeletionBox() const { return disableDeletion_; }
  QCheckBox* RecycleBox() const { return recycle_; }
  QCheckBox* SuccessBox() const { return successNotify_; }
  QCheckBox* FailBox() const { return failNotify_; }
  QCheckBox* ConfirmBox() const { return confirmNotify_; }
  QCheckBox* HashLogsBox() const { return hashLogs_; }
  QCheckBox* StartAtLogonBox() const { return startAtLogon_; }
  QCheckBox* CheckUpdateBox() const { return checkUpdate_; }
  QComboBox* ThemeSelector() const { return themeSelector_; }
  QLabel* VersionLabel() const { return versionLabel_; }
  QScrollArea* PageScroll(int page) const;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  // Building.
  QWidget* BuildNavigation();
  QWidget* BuildHomePage();
  QWidget* BuildRulesPage();
  QWidget* BuildLogsPage();
  QWidget* BuildQueuePage();
  QWidget* BuildSettingsPage();
  QWidget* BuildAboutPage();
  QWidget* BuildStatusBar();
  // A page taller than the window: `content` in a frameless area that scrolls up and down.
  QScrollArea* ScrollPage(QWidget* content);
  void BuildPopupMenus();
  void ConnectLink();

  // Engine news.
  void RulesChanged(const std::vector<TRuleSummary>& rules);
  void StatusChanged(const TServiceSnapshot& snapshot);
  void LogAppended(const std::vector<TLog>& entries);
  void ConfirmationRequested();
  void UpdateQueuePage(const TServiceSnapshot& snapshot);
  void UpdatePausedPanel(const TServiceSnapshot& snapshot);
  void UpdateLastSync();
  void FillNextList(const TServiceSnapshot& snapshot);
  void ShowConfirmation(bool shown);
  void UpdateMassDeletionPanels(const std::vector<TRuleSummary>& rules);
  void DismissHold(const std::string& identifier);
  void UpdateLogCount();
  void UpdateSelectionButtons();
  void RulesReleased(int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& globalPos);
  void LogReleased(int row, Qt::MouseButton button, const QPoint& globalPos);
  void TimeSyncDone();
  void UpdateCheckDone(const std::string& failure);
  // Guards: true (and the dialog shown) while a sync runs.
  bool RefuseWhileSyncing(const QString& title, const QString& text) const;
  bool Syncing() const;

  TSyncCenterLink& link_;
  int activePage_ = 0;
  QList<int> selectedRules_;
  int contextItem_ = -1;
  bool navOpen_ = true;

  // Status, queue, log state.
  int statusState_ = 0;
  bool wasRunning_ = false;
  int lastQueued_ = -1;
  int currentRuleIndex_ = -1;
  TDateTime itemStartTime_ = 0;
  TDateTime etaSampleTime_ = 0;
  int etaSampleProgress_ = 0;
  bool confirmShown_ = false;
  bool clockColon_ = false;
  std::vector<int> shownQueue_;

  // Frame.
  QWidget* navigation_ = nullptr;
  TNavigationLogo* logo_ = nullptr;
  QWidget* navTitles_ = nullptr;
  QList<TNavButton*> navButtons_;
  TNavButton* syncAllButton_ = nullptr;
  QVariantAnimation* navAnimation_ = nullptr;
  QLabel* pageTitle_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QMenu* rulesMenu_ = nullptr;
  QMenu* logMenu_ = nullptr;

  // Rules page.
  toolkit::FXButton* addButton_ = nullptr;
  toolkit::FXButton* deleteButton_ = nullptr;
  toolkit::FXButton* syncSelectedButton_ = nullptr;
  TDrawnListView* rulesList_ = nullptr;
  TRulesModel* rulesModel_ = nullptr;
  TRuleRowDelegate* ruleDelegate_ = nullptr;

  // Status bar.
  QWidget* statusShape_ = nullptr;
  QColor statusFill_;
  QLabel* statusText_ = nullptr;

  // Home page.
  QLabel* clockLabel_ = nullptr;
  QLabel* lastSyncLabel_ = nullptr;
  QLabel* lastSyncOutcome_ = nullptr;
  QLabel* timeServerLabel_ = nullptr;
  toolkit::FXButton* timeSyncButton_ = nullptr;
  std::function<void()> timeSyncTask_;

  // Queue page.
  QVBoxLayout* queueStack_ = nullptr;
  toolkit::FXPanel* confirmPanel_ = nullptr;
  toolkit::FXPanel* pausedPanel_ = nullptr;
  QLabel* pausedText_ = nullptr;
  toolkit::FXButton* resumeButton_ = nullptr;
  TCollapsiblePanel* infoPanel_ = nullptr;
  TCollapsiblePanel* managerPanel_ = nullptr;
  TCollapsiblePanel* currentPanel_ = nullptr;
  TCollapsiblePanel* nextPanel_ = nullptr;
  QLabel* itemLine_ = nullptr;
  QLabel* etaLine_ = nullptr;
  QLabel* fileLine_ = nullptr;
  QLabel* folderLine_ = nullptr;
  QLabel* reportedLine_ = nullptr;
  QLabel* ftpNone_ = nullptr;
  QProgressBar* ftpProgress_ = nullptr;
  QLabel* ruleName_ = nullptr;
  QLabel* ruleLocations_ = nullptr;
  QLabel* ruleDescription_ = nullptr;
  QListWidget* nextList_ = nullptr;
  toolkit::FXButton* pauseButton_ = nullptr;
  toolkit::FXButton* stopButton_ = nullptr;
  toolkit::FXButton* confirmButton_ = nullptr;
  toolkit::FXButton* discardButton_ = nullptr;
  QWidget* massPanels_ = nullptr;
  // Holds the user answered, by rule identifier: when that held run finished.
  std::map<std::string, TDateTime> answeredHolds_;

  // Logs page.
  QButtonGroup* kindFilters_ = nullptr;
  QLineEdit* logFilter_ = nullptr;
  QLabel* logCount_ = nullptr;
  TDrawnListView* logList_ = nullptr;
  TLogModel* logModel_ = nullptr;
  TLogRowDelegate* logDelegate_ = nullptr;
  toolkit::FXButton* olderButton_ = nullptr;
  QLabel* olderNote_ = nullptr;

  // Settings and About pages.
  QSlider* sliders_[4] = {};
  QLabel* sliderHints_[4] = {};
  QCheckBox* disableDeletion_ = nullptr;
  QCheckBox* recycle_ = nullptr;
  QCheckBox* successNotify_ = nullptr;
  QCheckBox* failNotify_ = nullptr;
  QCheckBox* confirmNotify_ = nullptr;
  QCheckBox* hashLogs_ = nullptr;
  QComboBox* themeSelector_ = nullptr;
  QCheckBox* startAtLogon_ = nullptr;
  QCheckBox* checkUpdate_ = nullptr;
  QLabel* versionLabel_ = nullptr;
  toolkit::FXButton* updateButton_ = nullptr;
  bool loadingOptions_ = false;

  QTimer statusTimer_;
  QTimer statusIconTimer_;
  QTimer clockTimer_;

  // Last: destroyed first, so a check still running ends before the window's parts go.
  std::unique_ptr<TStandardVersionCheckerUpdateUrl> checker_;
  std::unique_ptr<TUpdateWorker> updateWorker_;
};

}  // namespace orvel::windows
