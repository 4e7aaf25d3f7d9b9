/*
 * Implements the location browser dialog. It has two views. One is a shell view that shows either
 * a built home view (the computer's root, home folder and mounted volumes, or the mounted network
 * shares) or a folder through a QFileSystemModel. The other is a grid of an FTP server's
 * sub-folders. BrowseMode, set by the caller, picks which view sits in front and which branch
 * NavigateLocation takes. The Home and Go buttons, Enter in the address box and double-clicks all
 * end in NavigateLocation, which changes the model and then the address text through
 * NavigateComplete and SetTextString. FTP listings run on the connection opened by ConnectFTP.
 */
#include "windows/location/FormLocationBrowser.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QAbstractFileIconProvider>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "engine/ftp/FtpClient.h"
#include "engine/ftp/FtpPath.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXThemeManager.h"
#include "util/Paths.h"
#include "windows/common/UIUtilities.h"
#include "windows/location/BackgroundWork.h"
#include "windows/location/FormHeader.h"
#include "windows/location/MountTable.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

const QString TFormLocationBrowser::ComputerView = "computer:///";
const QString TFormLocationBrowser::NetworkView = "network:///";

namespace {

// Item data role under which home-view and FTP-grid items keep their full path; QFileSystemModel
// items have none, and OpenItem relies on that to tell the two apart.
constexpr int kPathRole = Qt::UserRole + 1;

// The views' pictures: glyphs of the icon font in the accent colour (the desktop's icon theme
// may be missing, and then folders would show without any).
QIcon GlyphPicture(Glyph glyph, int size) {
  // The picture is painted once, in the accent colour at the time of the call, or in a fixed
  // fallback colour when no theme manager exists. The glyph's font is 4 px smaller than the
  // square, e.g. 44 for a 48 px picture.
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setFont(toolkit::IconFont::Font(size - 4));
  painter.setPen(theme ? theme->AccentColor() : QColor(0x00, 0x78, 0xD4));
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, toolkit::IconFont::Text(glyph));
  return QIcon(picture);
}

QIcon FolderPicture(int size) { return GlyphPicture(Glyph::OpenFolder, size); }

// Gives every file-system entry and icon type the same folder glyph, so the folder view does not
// depend on the desktop's icon theme.
class FolderIcons : public QAbstractFileIconProvider {
public:
  QIcon icon(IconType) const override { return FolderPicture(48); }
  QIcon icon(const QFileInfo&) const override { return FolderPicture(48); }
};

// Builds a read-only item whose caption is `name` and whose tooltip and kPathRole data are `path`;
// both the home views and the FTP grid use it.
QStandardItem* HomeItem(const QIcon& icon, const QString& name, const QString& path) {
  auto* item = new QStandardItem(icon, name);
  item->setData(path, kPathRole);
  item->setToolTip(path);
  item->setEditable(false);
  return item;
}

}  // namespace

// The dialog owns the FTP client, so a connection made through ConnectFTP lasts as long as the
// browser.
TFormLocationBrowser::TFormLocationBrowser(QWidget* parent) : QDialog(parent), ftp_(std::make_unique<TFtpClient>()) {
  setWindowTitle("Location Browser");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  resize(740, 499);
  setMinimumSize(500, 500);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 18);
  column->setSpacing(12);
  header_ = new TFormHeader(Glyph::Globe, "Location Browser", "Browse your PC, the Network or a FTP server", this);
  column->addWidget(header_);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(6);
  home_ = new FXButton({}, Glyph::Home, FXButtonStyle::Normal, this);
  home_->setToolTip("Home");
  address_ = new QLineEdit(this);
  address_->setPlaceholderText("Path");
  address_->installEventFilter(this);
  go_ = new FXButton({}, Glyph::Go, FXButtonStyle::Normal, this);
  go_->setToolTip("Go");
  choose_ = new FXButton("Choose this directory", Glyph::ChooseFolder, FXButtonStyle::Accent, this);
  bar->addWidget(home_);
  bar->addWidget(address_, 1);
  bar->addWidget(go_);
  bar->addWidget(choose_);
  column->addLayout(bar);

  busy_ = new QProgressBar(this);
  // A 0..0 range makes the bar an indeterminate busy indicator; it is handed to RunInBackground
  // for FTP listings.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedHeight(4);
  busy_->setProperty("orvelKind", "activityIndicator");
  busy_->hide();
  column->addWidget(busy_);

  views_ = new QStackedWidget(this);
  shellView_ = new QListView(views_);
  shellView_->setViewMode(QListView::IconMode);
  shellView_->setResizeMode(QListView::Adjust);
  shellView_->setMovement(QListView::Static);
  shellView_->setWrapping(true);
  shellView_->setGridSize(QSize(110, 84));
  shellView_->setIconSize(QSize(40, 40));
  shellView_->setWordWrap(true);
  shellView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // FTP grid: items flow top to bottom and wrap into further columns, on a larger grid than the
  // shell view because its pictures are 60 px.
  ftpGrid_ = new QListView(views_);
  ftpGrid_->setViewMode(QListView::IconMode);
  ftpGrid_->setFlow(QListView::TopToBottom);
  ftpGrid_->setWrapping(true);
  ftpGrid_->setResizeMode(QListView::Adjust);
  ftpGrid_->setMovement(QListView::Static);
  ftpGrid_->setGridSize(QSize(100, 125));
  ftpGrid_->setIconSize(QSize(60, 60));
  ftpGrid_->setWordWrap(true);
  ftpGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  views_->addWidget(shellView_);
  views_->addWidget(ftpGrid_);
  column->addWidget(views_, 1);

  // Lists only folders, without the . and .. entries, and the model cannot rename or delete
  // anything.
  folders_ = new QFileSystemModel(this);
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folders_->setReadOnly(true);
  // The model keeps only a pointer to the provider, so the provider is a static object that
  // outlives every browser and is shared by all of them.
  static FolderIcons icons;
  folders_->setIconProvider(&icons);
  homeModel_ = new QStandardItemModel(this);
  ftpModel_ = new QStandardItemModel(this);
  ftpGrid_->setModel(ftpModel_);
  // The shell view starts on the home model; NavigateLocation swaps in folders_ when a real folder
  // opens, and ShowHomeView swaps back.
  shellView_->setModel(homeModel_);

  connect(home_, &FXButton::clicked, this, &TFormLocationBrowser::GoHome);
  // Go navigates to whatever is typed, while Choose takes the address text as it stands, even text
  // that was typed but never navigated to.
  connect(go_, &FXButton::clicked, this, [this] { NavigateLocation(address_->text()); });
  connect(choose_, &FXButton::clicked, this, [this] {
    SelectedLocation = address_->text();
    accept();
  });
  connect(shellView_, &QListView::doubleClicked, this, &TFormLocationBrowser::OpenItem);
  connect(ftpGrid_, &QListView::doubleClicked, this, &TFormLocationBrowser::OpenItem);
  UpdateTheme(true);
}

TFormLocationBrowser::~TFormLocationBrowser() = default;

void TFormLocationBrowser::UpdateTheme(bool) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  theme->ApplyTheme(this);
  header_->UpdateTheme();
  ApplyFormTheme(this);
  // FTP pictures take the accent colour when the grid is filled, so a theme change rebuilds the
  // grid to repaint them.
  if (BrowseMode == TFolderType::FTP) RefreshFtpGrid();
}

void TFormLocationBrowser::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The view in front is picked at every show, because the caller sets BrowseMode after
  // construction.
  views_->setCurrentWidget(BrowseMode == TFolderType::FTP ? static_cast<QWidget*>(ftpGrid_) : shellView_);
  // The home navigation runs only on the first show, and not at all when the caller left
  // HomeLocation empty.
  if (!shown_ && !HomeLocation.isEmpty()) {
    shown_ = true;
    // After the window is up, so a slow server shows a busy window rather than none.
    QTimer::singleShot(0, this, &TFormLocationBrowser::GoHome);
  }
}

bool TFormLocationBrowser::eventFilter(QObject* watched, QEvent* event) {
  // Enter or Return in the address box navigates on key release, and that release is consumed;
  // every other event goes on as usual.
  if (watched == address_ && event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      NavigateLocation(address_->text());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFormLocationBrowser::GoHome() {
  // In the shell modes, CustomName stops NavigateLocation from writing the raw location into the
  // address. HomeMode makes the next completed navigation show "Home" instead, which also disables
  // Choose. Nothing in this file clears CustomName again.
  if (BrowseMode != TFolderType::FTP) {
    CustomName = true;
    HomeMode = true;
  }
  NavigateLocation(HomeLocation);
}

void TFormLocationBrowser::NavigateLocation(QString location) {
  if (BrowseMode == TFolderType::FTP) {
    // The path is normalised before listing. When the listing fails, FTPDirectories and the grid
    // keep the previous listing and only an error box appears.
    location = QString::fromStdString(NormalizeFTPPath(location.toStdString()));
    QStringList found;
    try {
      RunInBackground(this, busy_, [&] { found = GetDirectories(location); });
    } catch (const std::exception& error) {
      ErrorDialog("Unable to connect",
                  "We were unable to connect to the FTP server. Error: \"" + QString::fromStdString(error.what()) + "\"");
      return;
    }
    FTPDirectories = found;
    RefreshFtpGrid();
  } else if (location == ComputerView || location == NetworkView) {
    ShowHomeView(location);
    NavigateComplete(location);
  } else if (!location.isEmpty() && QFileInfo(location).isDir()) {
    location = QString::fromStdString(IncludeTrailingPathDelimiter(location.toStdString()));
    shellView_->setModel(folders_);
    shellView_->setRootIndex(folders_->setRootPath(location));
    shellLocation_ = location;
    NavigateComplete(location);
  }
  // Reached only while CustomName is false; in FTP mode this is the only place the address gets
  // updated, with the normalised path.
  if (!CustomName) SetTextString(location);
}

void TFormLocationBrowser::NavigateComplete(const QString& location) {
  // HomeMode is used up by exactly one completed navigation.
  if (HomeMode) {
    SetTextString("Home");
    HomeMode = false;
  } else {
    SetTextString(location);
  }
}

void TFormLocationBrowser::SetTextString(const QString& to) {
  if (BrowseMode == TFolderType::FTP) {
    address_->setText(to);
    return;
  }
  choose_->setEnabled(to.toLower() != "home");
  QString text = to;
  text.replace("%20", " ");
  text.remove("file://");
  text.remove("file:");
  address_->setText(text);
}

QStringList TFormLocationBrowser::GetDirectories(const QString& path) {
  QStringList result;
  // Each sub-folder's path is the folder plus its name plus "/": listing "/docs/" with a directory
  // "Movies" gives "/docs/Movies/".
  const std::string folder = IncludeTrailingSlash(path.toStdString());
  std::set<std::string> seen;
  for (const TFtpItem& item : ftp_->List(folder)) {
    // A name that is not one plain path component would lead the browser out of the folder.
    if (item.Type != TFtpItem::Kind::Directory || !IsSafeFtpName(item.Name)) continue;
    const std::string full = folder + item.Name + "/";
    // The set drops a repeated path while the result keeps the server's listing order.
    if (seen.insert(full).second) result << QString::fromStdString(full);
  }
  return result;
}

void TFormLocationBrowser::ConnectFTP(const std::string& userName, const std::string& password, const std::string& host,
                                      std::uint16_t port) {
  TFtpClient::Settings settings;
  settings.UserName = userName;
  settings.Password = password;
  settings.Host = host;
  settings.Port = port;
  ftp_->Connect(settings);
}

void TFormLocationBrowser::RefreshFtpGrid() {
  // Emptying the model first keeps the grid's rows index for index with FTPDirectories, which
  // OpenItem depends on.
  ftpModel_->clear();
  const QIcon picture = FolderPicture(60);
  for (const QString& folder : FTPDirectories) {
    // The caption comes from the path with its trailing delimiter removed, so "/docs/Movies/" is
    // captioned by its last component while the full path stays on the item.
    const std::string name = ExtractFTPFileName(ExcludeTrailingPathDelimiter(folder.toStdString()));
    ftpModel_->appendRow(HomeItem(picture, QString::fromStdString(name), folder));
  }
}

void TFormLocationBrowser::ShowHomeView(const QString& home) {
  homeModel_->clear();
  // The mount table is read again for every home view, so a share or volume mounted since the last
  // visit shows up.
  const std::vector<TMountTable::TMount> mounts = TMountTable::Read();
  if (home == NetworkView) {
    for (const auto& mount : mounts) {
      if (!TMountTable::IsNetwork(mount)) continue;
      const QString point = QString::fromStdString(mount.MountPoint);
      // The gvfs FUSE mount point itself is not shown; each of its sub-folders is, with its
      // absolute path plus "/".
      if (mount.FileSystem == "fuse.gvfsd-fuse") {
        // One folder per share the desktop mounted.
        for (const QFileInfo& share : QDir(point).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
          homeModel_->appendRow(HomeItem(GlyphPicture(Glyph::Globe, 48), share.fileName(),
                                         share.absoluteFilePath() + "/"));
      } else {
        // Other network mounts are named after their source, or after the mount point when the
        // source is empty; the path is always the mount point.
        const QString name = QString::fromStdString(mount.Source.empty() ? mount.MountPoint : mount.Source);
        homeModel_->appendRow(HomeItem(GlyphPicture(Glyph::Globe, 48), name,
                                       QString::fromStdString(IncludeTrailingPathDelimiter(mount.MountPoint))));
      }
    }
  } else {
    // The computer view always starts with the root and the home folder, then each mounted volume,
    // named by the last component of its mount point.
    homeModel_->appendRow(HomeItem(GlyphPicture(Glyph::SyncFolder, 48), "File System", "/"));
    homeModel_->appendRow(HomeItem(GlyphPicture(Glyph::Home, 48), "Home",
                                   QString::fromStdString(IncludeTrailingPathDelimiter(QDir::homePath().toStdString()))));
    for (const auto& mount : mounts) {
      if (!TMountTable::IsVolume(mount)) continue;
      homeModel_->appendRow(HomeItem(GlyphPicture(Glyph::SyncFolder, 48),
                                     QFileInfo(QString::fromStdString(mount.MountPoint)).fileName(),
                                     QString::fromStdString(IncludeTrailingPathDelimiter(mount.MountPoint))));
    }
  }
  // The home model is put back in case a folder was showing, and shellLocation_ records which home
  // view is up.
  shellView_->setModel(homeModel_);
  shellLocation_ = home;
}

void TFormLocationBrowser::OpenItem(const QModelIndex& index) {
  if (!index.isValid()) return;
  if (BrowseMode == TFolderType::FTP) {
    // FTP rows are opened by row number into FTPDirectories, which mirrors the grid; an
    // out-of-range row is ignored.
    if (index.row() < FTPDirectories.size()) NavigateLocation(FTPDirectories[index.row()]);
    return;
  }
  // Home-view items carry their path under kPathRole; file-system items do not, so their path
  // comes from the QFileSystemModel.
  QString path = index.data(kPathRole).toString();
  if (path.isEmpty()) path = folders_->filePath(index);
  NavigateLocation(path);
}

}  // namespace orvel::windows
