/*
 * Shows a rule's locations in a list view drawn by a private delegate. Each 70-pixel row shows an
 * icon, the location text above an info line, a mode icon with its label, and a trash icon.
 * `Refresh` rebuilds the model from `rule_`. `ClickAt` changes the rule itself, cycling a
 * location's mode or deleting it, then emits `Changed` without refreshing; in the rule editor that
 * signal leads to `UpdateLocations` and so to `Refresh`. Painting and hit-testing share
 * `ModeButtonLeft` and `RemoveButtonLeft`, so the clickable zones match the drawn icons.
 */
#include "windows/ruleeditor/LocationList.h"

#include <QFontInfo>
#include <QMouseEvent>
#include <algorithm>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include "toolkit/FXThemeManager.h"
#include "toolkit/IconFont.h"
#include "windows/common/UIUtilities.h"

namespace orvel::windows {

using toolkit::Glyph;

namespace {

constexpr int kItemHeight = 70;
// The trash and mode zones are measured leftwards from the row's right edge, in this order.
constexpr int kRemoveWidth = 48;
constexpr int kModeWidth = 84;
// Custom item roles that carry the info line and the mode, stored as an int.
constexpr int kInfoRole = Qt::UserRole + 1;
constexpr int kModeRole = Qt::UserRole + 2;

// Any mode other than the two one-way modes gets the sync glyph.
Glyph ModeGlyph(TLocationMode mode) {
  switch (mode) {
    case TLocationMode::OnlyReadFrom: return Glyph::Download;
    case TLocationMode::OnlyWriteTo: return Glyph::Upload;
    case TLocationMode::AllAccess: break;
  }
  return Glyph::Sync;
}

class LocationDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Every row spans the full width at a fixed height, which is consistent with
    // `setUniformItemSizes(true)`.
    return {option.rect.width(), kItemHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
    // Without a theme manager the view's own palette supplies the text and accent colours.
    const QColor text = theme ? theme->SystemColor().ForeGround : option.palette.color(QPalette::Text);
    const QColor accent = theme ? theme->AccentColor() : option.palette.color(QPalette::Highlight);
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A faint line (alpha 40), inset 12 pixels on each side, separates each row from the one
    // above; the first row has none.
    if (index.row() > 0) {
      QColor line = text;
      line.setAlpha(40);
      painter->setPen(line);
      painter->drawLine(r.left() + 12, r.top(), r.right() - 12, r.top());
    }
    painter->setPen(text);
    painter->setFont(toolkit::IconFont::Font(28));
    painter->drawText(QRect(r.left() + 6, r.top(), 52, r.height()), Qt::AlignCenter, toolkit::IconFont::Text(Glyph::Globe));
    const int modeLeft = TLocationList::ModeButtonLeft(r.width());
    // Text runs from x 64 to 8 pixels before the mode zone. For a 600-pixel row, the mode zone
    // starts at 462, so the text is 390 pixels wide.
    const QRect texts(r.left() + 64, r.top() + 12, modeLeft - 72, r.height() - 24);
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    // The bold location text fills the top half and is elided in the middle, so both ends of a
    // long path stay visible.
    painter->drawText(texts.adjusted(0, 0, 0, -texts.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(bold).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, texts.width()));
    QFont small = option.font;
    // The info line uses one pixel less than the view font, but never less than 10 pixels.
    small.setPixelSize(std::max(10, QFontInfo(option.font).pixelSize() - 1));
    painter->setFont(small);
    QColor dim = text;
    dim.setAlpha(200);
    painter->setPen(dim);
    painter->drawText(texts.adjusted(0, texts.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(index.data(kInfoRole).toString(), Qt::ElideRight, texts.width()));
    const auto mode = static_cast<TLocationMode>(index.data(kModeRole).toInt());
    painter->setPen(accent);
    painter->setFont(toolkit::IconFont::Font(22));
    // The mode icon fills y 8–40 and its label y 40–60, inside the same 84-pixel zone that
    // `ClickAt` treats as the mode button.
    painter->drawText(QRect(r.left() + modeLeft, r.top() + 8, kModeWidth, 32), Qt::AlignCenter,
                      toolkit::IconFont::Text(ModeGlyph(mode)));
    painter->setFont(small);
    painter->drawText(QRect(r.left() + modeLeft, r.top() + 40, kModeWidth, 20), Qt::AlignHCenter | Qt::AlignTop,
                      TLocationList::ModeLabel(mode));
    painter->setFont(toolkit::IconFont::Font(22));
    painter->drawText(QRect(r.left() + TLocationList::RemoveButtonLeft(r.width()), r.top(), kRemoveWidth, r.height()),
                      Qt::AlignCenter, toolkit::IconFont::Text(Glyph::Trash));
    painter->restore();
  }
};

}  // namespace

// No selection, focus or editing is enabled; clicks are handled only in `mouseReleaseEvent`.
TLocationList::TLocationList(TInfoStyle style, QWidget* parent) : QListView(parent), style_(style) {
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setItemDelegate(new LocationDelegate(this));
  model_ = new QStandardItemModel(this);
  setModel(model_);
}

// The rule is not owned. It must outlive every `Refresh` and click on this list.
void TLocationList::SetRule(TSyncItem* rule) {
  rule_ = rule;
  Refresh();
}

// Equals the rule's location count only as of the last `Refresh`.
int TLocationList::Count() const { return model_->rowCount(); }

QString TLocationList::ModeLabel(TLocationMode mode) {
  switch (mode) {
    case TLocationMode::OnlyReadFrom: return "Read From";
    case TLocationMode::OnlyWriteTo: return "Write To";
    case TLocationMode::AllAccess: break;
  }
  return "Both-Ways";
}

// The wizard style shows only the type, plus host and username for FTP. The editor style adds the
// mode for one-way locations and, for FTP, host, user, a masked password and the port, as in
// "Type: FTP Location, Mode: Read-Only, Host: …".
QString TLocationList::InfoLine(const TSyncFolder& location, TInfoStyle style) {
  const auto text = [](const std::string& value) { return QString::fromStdString(value); };
  if (style == TInfoStyle::Wizard) {
    switch (location.FolderType) {
      case TFolderType::FTP:
        return "Type: FTP Location, Host: " + text(location.ExtractHost()) + ", Username: " +
               text(location.ExtractUsername());
      case TFolderType::Network: return "Type: Network Folder";
      case TFolderType::Directory: break;
    }
    return "Type: Local Directory";
  }
  QString line = "Type: ";
  switch (location.FolderType) {
    case TFolderType::FTP: line += "FTP Location"; break;
    case TFolderType::Network: line += "Network Folder"; break;
    case TFolderType::Directory: line += "Local Directory"; break;
  }
  if (location.LocationMode == TLocationMode::OnlyReadFrom) line += ", Mode: Read-Only";
  if (location.LocationMode == TLocationMode::OnlyWriteTo) line += ", Mode: Write-Only";
  if (location.FolderType == TFolderType::FTP) {
    // The password is never shown.
    line += ", Host: " + text(location.ExtractHost()) + ", Usr: " + text(location.ExtractUsername()) +
            ", Pass: ****, Port: " + QString::number(location.ExtractPort());
  }
  return line;
}

// Leaves a 6-pixel right margin: for width 600 the trash zone starts at 546 and the mode zone at
// 462.
int TLocationList::RemoveButtonLeft(int width) { return width - kRemoveWidth - 6; }
int TLocationList::ModeButtonLeft(int width) { return RemoveButtonLeft(width) - kModeWidth; }

void TLocationList::Refresh() {
  // Rebuilds every row from scratch; with no rule the list stays empty.
  model_->clear();
  if (rule_) {
    for (const TSyncFolder& location : rule_->Locations) {
      auto* item = new QStandardItem(QString::fromStdString(location.GetLocation()));
      item->setData(InfoLine(location, style_), kInfoRole);
      item->setData(static_cast<int>(location.LocationMode), kModeRole);
      item->setEditable(false);
      model_->appendRow(item);
    }
  }
  viewport()->update();
}

void TLocationList::ClickAt(int row, int x) {
  // The row is checked against the rule's locations, not the model, so a stale row number that is
  // now out of range does nothing.
  if (!rule_ || row < 0 || row >= rule_->LocationCount()) return;
  const int width = viewport()->width();
  // For width 600, a click at x 400 does nothing, x 500 cycles the mode, and x 560 deletes the
  // location.
  if (x < ModeButtonLeft(width)) return;
  if (x < RemoveButtonLeft(width)) {
    TSyncFolder& location = rule_->Locations[static_cast<std::size_t>(row)];
    switch (location.LocationMode) {
      // The modes cycle AllAccess → OnlyReadFrom → OnlyWriteTo → AllAccess.
      case TLocationMode::AllAccess: location.LocationMode = TLocationMode::OnlyReadFrom; break;
      case TLocationMode::OnlyReadFrom: location.LocationMode = TLocationMode::OnlyWriteTo; break;
      case TLocationMode::OnlyWriteTo: location.LocationMode = TLocationMode::AllAccess; break;
    }
  } else {
    rule_->DeleteLocation(row);
  }
  emit Changed();
}

void TLocationList::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler runs first; only a left-button release over a valid row reaches `ClickAt`.
  QListView::mouseReleaseEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && event->button() == Qt::LeftButton) ClickAt(index.row(), event->position().toPoint().x());
}

// Sets the base and text colours from the theme; it returns without change when there is no theme
// manager.
void TLocationList::UpdateTheme() {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  QPalette colours = palette();
  colours.setColor(QPalette::Base, theme->SystemColor().BackGround);
  colours.setColor(QPalette::Text, theme->SystemColor().ForeGround);
  setPalette(colours);
  viewport()->update();
}

}  // namespace orvel::windows
