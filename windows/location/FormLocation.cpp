/*
 * A dialog that lists a rule's locations in a QListView, with rows painted by LocationDelegate and
 * no selection or focus. ShowLocations copies the rule into the form, PrepareList adds one model
 * item per location, and exec shows the dialog. A mouse release on the right part of a row opens
 * that location. OpenButtonLeft sets where that part begins, and both painting and hit testing use
 * it. Non-FTP paths go to the desktop's URL handler, while FTP locations start a viewer next to
 * the executable and pass the password through its standard input.
 */
#include "windows/location/FormLocation.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "toolkit/FXThemeManager.h"
#include "toolkit/IconFont.h"
#include "windows/location/DetachedStart.h"
#include "windows/common/UIUtilities.h"

namespace orvel::windows {

using toolkit::Glyph;

namespace {

// The row height and the open area's width are shared by sizeHint, paint and OpenButtonLeft.
constexpr int kItemHeight = 80;
constexpr int kOpenWidth = 56;

// Directory, like any value not named here, gets the local folder text.
QString KindText(TFolderType type) {
  switch (type) {
    case TFolderType::FTP: return "Type: FTP Location";
    case TFolderType::Network: return "Type: Network Location";
    case TFolderType::Directory: break;
  }
  return "Type: Local Folder";
}

// One location: its glyph, the path line, the kind line and the open button at the right; no
// hover, selection or focus shading.
class LocationDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Every row is the full width and 80 high whatever it holds, which matches the view's uniform
  // item sizes.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), kItemHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
    // Without a theme instance, the colours come from the view's palette.
    const QColor text = theme ? theme->SystemColor().ForeGround : option.palette.color(QPalette::Text);
    const QColor accent = theme ? theme->AccentColor() : option.palette.color(QPalette::Highlight);
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(text);
    painter->setFont(toolkit::IconFont::Font(30));
    painter->drawText(QRect(r.left() + 8, r.top(), 48, r.height()), Qt::AlignCenter, toolkit::IconFont::Text(Glyph::Globe));
    // For a row 334 wide, OpenButtonLeft gives 270, so the text box spans x 64 to 262 and is 52
    // high, starting 14 below the top.
    const QRect texts(r.left() + 64, r.top() + 14, TFormLocation::OpenButtonLeft(r.width()) - 72, r.height() - 28);
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    const QFontMetrics bold(font);
    // The top half shows the path in bold, elided in the middle so that both its start and its end
    // stay visible; the bottom half shows the kind text from UserRole + 1.
    painter->drawText(texts.adjusted(0, 0, 0, -texts.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                      bold.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, texts.width()));
    painter->setFont(option.font);
    painter->drawText(texts.adjusted(0, texts.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::UserRole + 1).toString());
    painter->setPen(accent);
    painter->setFont(toolkit::IconFont::Font(24));
    // The open glyph is drawn in the accent colour, in the same band that eventFilter treats as
    // the button.
    painter->drawText(QRect(r.left() + TFormLocation::OpenButtonLeft(r.width()), r.top(), kOpenWidth, r.height()),
                      Qt::AlignCenter, toolkit::IconFont::Text(Glyph::OpenLocal));
    painter->restore();
  }
};

}  // namespace

TFormLocation::TFormLocation(QWidget* parent)
    : QDialog(parent), ProgramFolder(QCoreApplication::applicationDirPath()) {
  setWindowTitle("Rule Locations");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  resize(334, 411);
  setMinimumSize(350, 150);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  list_ = new QListView(this);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setUniformItemSizes(true);
  list_->setItemDelegate(new LocationDelegate(list_));
  // Mouse events reach the viewport, not the view itself, so the filter sits on the viewport.
  list_->viewport()->installEventFilter(this);
  list_->viewport()->setCursor(Qt::ArrowCursor);
  model_ = new QStandardItemModel(this);
  list_->setModel(model_);
  column->addWidget(list_);
  // This implementation of UpdateTheme ignores its argument.
  UpdateTheme(true);
}

// For a width of 334 this gives 270; the glyph is painted from 270 to 326, but the hit test
// accepts any x from 270, so it includes the 8-pixel margin on the right.
int TFormLocation::OpenButtonLeft(int width) { return width - kOpenWidth - 8; }

void TFormLocation::PrepareList() {
  // Clearing first means that a repeated call replaces the rows instead of adding to them.
  model_->clear();
  for (const TSyncFolder& location : Rule.Locations) {
    auto* item = new QStandardItem(QString::fromStdString(location.GetLocation()));
    item->setData(KindText(location.FolderType), Qt::UserRole + 1);
    model_->appendRow(item);
  }
}

void TFormLocation::UpdateTheme(bool) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  // The list's own Base colour is set after ApplyFormTheme, because a form pass gives list boxes
  // their own shade, which would otherwise overwrite it.
  theme->ApplyTheme(this);
  ApplyFormTheme(this);
  // The list takes the window's background, not the list-box shade.
  QPalette colours = list_->palette();
  colours.setColor(QPalette::Base, theme->SystemColor().BackGround);
  list_->setPalette(colours);
}

bool TFormLocation::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QModelIndex index = list_->indexAt(mouse->position().toPoint());
    // A release opens a location only on a valid row and only at or right of the button's left
    // edge; the event is still passed on, not consumed.
    if (index.isValid() && mouse->position().x() >= OpenButtonLeft(list_->viewport()->width())) OpenLocation(index.row());
  }
  return QDialog::eventFilter(watched, event);
}

// The password is not among these arguments; OpenLocation passes it through the viewer's standard
// input instead.
QStringList TFormLocation::ViewerArguments(const TSyncFolder& location) {
  return {"-connect",
          "-host",
          QString::fromStdString(location.ExtractHost()),
          "-user",
          QString::fromStdString(location.ExtractUsername()),
          "-password-stdin",
          "-port",
          QString::number(location.ExtractPort())};
}

void TFormLocation::OpenLocation(int index) {
  // An index outside the rule's locations does nothing.
  if (index < 0 || index >= Rule.LocationCount()) return;
  const TSyncFolder& location = Rule.Locations[static_cast<std::size_t>(index)];
  if (location.FolderType != TFolderType::FTP) {
    // The raw Location field is what gets opened, while the list shows GetLocation().
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(location.Location)));
    return;
  }
  const QString viewer = QDir(ProgramFolder).filePath(ViewerName);
  std::vector<std::string> arguments;
  for (const QString& argument : ViewerArguments(location)) arguments.push_back(argument.toStdString());
  std::string error;
  // A viewer that is there but cannot run is as good as missing, and reinstalling mends both.
  if (!QFileInfo(viewer).isFile() ||
      !StartDetachedWithInput(QFile::encodeName(viewer).toStdString(), arguments, location.ExtractPassword(), error)) {
    ButtonDialog("FTP Viewer missing", "The FTP viewer is not installed. Try reinstalling the program",
                 {FXStandardButton::Ok}, this);
  }
}

void ShowLocations(QWidget* parent, const TSyncItem& rule) {
  TFormLocation form(parent);
  // The rule is copied into form.Rule before PrepareList, which reads the list from Rule; exec
  // then blocks until the dialog closes.
  rule.CopyTo(form.Rule);
  form.PrepareList();
  form.exec();
}

}  // namespace orvel::windows
