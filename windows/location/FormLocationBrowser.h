#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/Types.h"
#include "toolkit/FXThemeClient.h"

class QFileSystemModel;
class QLineEdit;
class QListView;
class QModelIndex;
class QProgressBar;
class QStackedWidget;
class QStandardItemModel;

namespace orvel {
class TFtpClient;
}

namespace orvel::toolkit {
class FXButton;
}

namespace orvel::windows {

class TFormHeader;

// "Location Browser": a folder view of this computer (or of the mounted network shares), or a
// grid of an FTP server's folders; returns the folder chosen in SelectedLocation.
class TFormLocationBrowser : public QDialog, public toolkit::FXThemeClient {
  Q_OBJECT
public:
  // The two home views: the computer (root, home folder, mounted volumes) and the network
  // (mounted shares of other machines).
  static const QString ComputerView;
  static const QString NetworkView;

  explicit TFormLocationBrowser(QWidget* parent = nullptr);
  ~TFormLocationBrowser() override;

  // Set by the caller before showing the browser.
  TFolderType BrowseMode = TFolderType::Directory;
  QString HomeLocation;
  // The result: the address when "Choose this directory" was pressed.
  QString SelectedLocation;

  bool CustomName = false;  // the view's reports write the address, not the navigation itself
  bool HomeMode = false;    // the next completed navigation is the home view
  QStringList FTPDirectories;

  void NavigateLocation(QString location);
  void SetTextString(const QString& to);
  // The sub-folders of an FTP folder as full paths ending with "/".
  QStringList GetDirectories(const QString& path);
  // Passive mode; errors go to the caller.
  void ConnectFTP(const std::string& userName, const std::string& password, const std::string& host,
                  std::uint16_t port);
  void GoHome();
  // Fills the FTP grid from FTPDirectories.
  void RefreshFtpGrid();

  void UpdateTheme(bool force) override;

  // Controls, for tests.
  QLineEdit* Address() const { return address_; }
  toolkit::FXButton* ChooseButton() const { return choose_; }
  toolkit::FXButton* HomeButton() const { return home_; }
  toolkit::FXButton* GoButton() const { return go_; }
  QListView* ShellView() const { return shellView_; }
  QListView* FtpGrid() const { return ftpGrid_; }
  // Where the shell view stands: a folder, or one of the two home views.
  QString ShellLocation() const { return shellLocation_; }
  // Opens the item of the view in front, as a double-click does.
  void OpenItem(const QModelIndex& index);

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowHomeView(const QString& home);
  void NavigateComplete(const QString& location);

  std::unique_ptr<TFtpClient> ftp_;
  QString shellLocation_;
  bool shown_ = false;

  TFormHeader* header_;
  toolkit::FXButton* home_;
  QLineEdit* address_;
  toolkit::FXButton* go_;
  toolkit::FXButton* choose_;
  QStackedWidget* views_;
  QListView* shellView_;
  QListView* ftpGrid_;
  QProgressBar* busy_;
  QFileSystemModel* folders_;
  QStandardItemModel* homeModel_;
  QStandardItemModel* ftpModel_;
};

}  // namespace orvel::windows
