#pragma once

#include <QDialog>
#include <QString>

#include "engine/model/Types.h"
#include "toolkit/FXThemeClient.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace orvel {
class TSyncService;
struct TSyncItem;
struct TSyncFolder;
}  // namespace orvel

namespace orvel::toolkit {
class FXButton;
}

namespace orvel::windows {

class TFormHeader;

// "Add a new location": the user picks a kind (local folder, FTP folder, network folder), types
// or browses the location, and the dialog adds it to a rule once it proved reachable.
class TFormNewLocation : public QDialog, public toolkit::FXThemeClient {
  Q_OBJECT
public:
  TFormNewLocation(TSyncService& service, QWidget* parent = nullptr);

  // Shows the dialog modally. True when it was closed with "Choose folder", also when the new
  // location then proved unreachable and was taken out of `rule` again (the user was told).
  bool AddLocationToRule(TSyncItem& rule);
  void SetLocation(TFolderType location);
  TFolderType LocationKind() const { return locationKind_; }

  void UpdateTheme(bool force) override;

  // Controls, for the windows that drive this one in tests.
  QRadioButton* KindButton(TFolderType kind) const;
  QLineEdit* LocalPath() const { return localPath_; }
  QLineEdit* NetworkPath() const { return networkPath_; }
  QLineEdit* FtpHost() const { return ftpHost_; }
  QSpinBox* FtpPort() const { return ftpPort_; }
  QLineEdit* FtpUser() const { return ftpUser_; }
  QLineEdit* FtpPassword() const { return ftpPassword_; }
  QLineEdit* FtpPath() const { return ftpPath_; }
  toolkit::FXButton* PasswordToggle() const { return passwordToggle_; }
  toolkit::FXButton* ChooseButton() const { return choose_; }
  QProgressBar* BusyIndicator() const { return busy_; }

  // Connects to the new location, checks it can be reached and builds its index; throws with the
  // reason when it cannot. The connection is closed again in any case.
  static void ProbeLocation(TSyncFolder& location, TSyncService& service, const TSyncItem& rule);

private:
  void ChooseClick();
  void BrowseClick();
  QWidget* MakeLocalPanel(QLineEdit*& edit, const QString& caption, const QString& hint);
  QWidget* MakeFtpPanel();

  TSyncService& service_;
  TSyncItem* rule_ = nullptr;
  TFolderType locationKind_ = TFolderType::Directory;
  QString probeError_;

  TFormHeader* header_;
  QRadioButton* kinds_[3];
  QStackedWidget* panels_;
  QLineEdit* localPath_;
  QLineEdit* networkPath_;
  QLineEdit* ftpHost_;
  QSpinBox* ftpPort_;
  QLineEdit* ftpUser_;
  QLineEdit* ftpPassword_;
  QLineEdit* ftpPath_;
  toolkit::FXButton* passwordToggle_;
  QProgressBar* busy_;
  QLabel* busyText_;
  toolkit::FXButton* choose_;
  toolkit::FXButton* cancel_;
};

}  // namespace orvel::windows
