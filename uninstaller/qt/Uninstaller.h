/*
 * Declares the uninstaller's Qt window. It shows one page at a time inside Panels_Container, moves
 * between pages with GoToPage and slides each new page in with PanelAnimate. The UninstallTick
 * timer paces the removal. The window holds a reference to a TUninstallerRun, so that run must
 * outlive it, and the tests read the current page and step back from the run.
 */
#pragma once

#include <QWidget>

#include <vector>

#include "localization/LanguageTable.h"
#include "platform/Processes.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QTimer;
class QToolButton;

namespace orvel {

class TUninstallerRun;

// The uninstaller's window: welcome, running program, removal, success and error pages.
class TUninstaller : public QWidget {
  Q_OBJECT

public:
  TUninstaller(TUninstallerRun& run, std::vector<TLanguageISO639> languages, QWidget* parent = nullptr);
  ~TUninstaller() override;

  // Page numbers as the tests use them: 1 welcome, 2 running programs, 3 removal, 4 success, 5
  // error.
  void GoToPage(int page);
  int NextPage(int page);
  void AnimatePage(QWidget* newPage, QWidget* oldPage);
  void EndUninstall();
  bool IsAppRunning();

  // The language menu as it is when opened (built anew each time).
  QMenu* LanguageMenu() const { return PickLang; }
  // Restarts the program in `language` (the process ends with code 4).
  void ChooseLanguage(TLanguageISO639 language);

public slots:
  void NavClicker();
  void Navigation_TerminateClick();
  void UninstallTickTimer();
  void PickLangBeforePopup();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void FormCreate();
  void PanelAnimateStart();
  void PanelAnimateFinish();
  QWidget* MakePage(int tag, const char* name);
  QPixmap CoverPicture() const;

  TUninstallerRun& run_;
  std::vector<TLanguageISO639> languages_;
  platform::TProcess keptProcess_;
  bool closing_ = false;

  QLabel* Cover_Image = nullptr;
  QWidget* Panels_Container = nullptr;
  QPushButton* Navigation_Next = nullptr;
  QToolButton* FXButton2 = nullptr;
  QMenu* PickLang = nullptr;
  QTimer* UninstallTick = nullptr;
  QPropertyAnimation* PanelAnimate = nullptr;
  QWidget* animatedOldPage_ = nullptr;

  // Tests find these widgets by object names equal to the member names, so those object names must
  // not change.
  QLabel* Program_title = nullptr;
  QCheckBox* Option_RemoveProgramData = nullptr;
  QListWidget* Process_Names = nullptr;
  QPushButton* Navigation_Terminate = nullptr;
  QLabel* FXTextBox2 = nullptr;
  QProgressBar* Uninstall_Progress = nullptr;
};

}  // namespace orvel
