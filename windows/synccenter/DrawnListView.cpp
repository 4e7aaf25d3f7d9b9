/*
 * Paints a model's rows itself through one delegate at a fixed pitch, with the vertical scroll
 * bar's value as the only scroll offset. SetModel ties the model's structure signals to
 * ModelChanged, which refits the bar's range and drops a hover past the new end, while changed
 * data only repaints. Mouse events map positions to rows with RowAt, keep the hovered row and the
 * press flag, and report releases through RowReleased. The wheel and SetScrollOffset both move the
 * bar, whose scrollContentsBy callback refreshes the hover and repaints.
 */
#include "windows/synccenter/DrawnListView.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QWheelEvent>

namespace orvel::windows {

TDrawnListView::TDrawnListView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setSingleStep(20);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  // The theme pass treats a drawn list by this kind, and leaves its wheel alone.
  setProperty("orvelKind", "controlList");
  setProperty("tag", 1);
}

void TDrawnListView::SetModel(QAbstractItemModel* model) {
  if (model_) model_->disconnect(this);
  // model_ is a QPointer, so a model destroyed elsewhere reads as null in every later check.
  model_ = model;
  if (model_) {
    connect(model_, &QAbstractItemModel::modelReset, this, &TDrawnListView::ModelChanged);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TDrawnListView::ModelChanged);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &TDrawnListView::ModelChanged);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &TDrawnListView::ModelChanged);
    // Changed data keeps the row count, so the range stands and only a repaint is needed.
    connect(model_, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
  }
  ModelChanged();
}

void TDrawnListView::ModelChanged() {
  UpdateRange();
  const int count = model_ ? model_->rowCount() : 0;
  if (hovered_ >= count) hovered_ = -1;
  viewport()->update();
}

int TDrawnListView::ScrollMaximum() const {
  const int count = model_ ? model_->rowCount() : 0;
  // The last row's trailing 10 px gap counts: 5 rows in a 300 px viewport give 350 - 300 = 50,
  // while 3 rows give 210 - 300 = -90.
  return count * kRowPitch - viewport()->height();
}

void TDrawnListView::UpdateRange() {
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, std::max(0, ScrollMaximum()));
  bar->setPageStep(std::max(1, viewport()->height()));
}

int TDrawnListView::ScrollOffset() const { return std::max(0, verticalScrollBar()->value()); }

void TDrawnListView::SetScrollOffset(int offset) {
  // The range is refit first because setValue clamps to it; a stale range would cut an offset
  // meant for rows just added.
  UpdateRange();
  verticalScrollBar()->setValue(offset);
}

void TDrawnListView::ShiftScroll(int pixels) { SetScrollOffset(ScrollOffset() + pixels); }

void TDrawnListView::SetShades(int hover, int press) {
  hoverShade_ = hover;
  pressShade_ = press;
  viewport()->update();
}

int TDrawnListView::RowAt(const QPoint& point) const {
  const int count = model_ ? model_->rowCount() : 0;
  if (point.x() < 0 || point.x() >= viewport()->width()) return -1;
  const int y = point.y() + ScrollOffset();
  if (y < 0) return -1;
  const int row = y / kRowPitch;
  // Rows are 60 px tall every 70: point y 50 with offset 100 gives y 150, row 2, and 150 % 70 = 10
  // is a hit; point y 30 gives 130, and 130 % 70 = 60 falls in the gap, so -1.
  if (row >= count || y % kRowPitch >= kRowHeight) return -1;
  return row;
}

QRect TDrawnListView::RowRect(int row) const {
  return {0, row * kRowPitch - ScrollOffset(), viewport()->width(), kRowHeight};
}

void TDrawnListView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), palette().color(QPalette::Window));
  if (!model_ || !delegate_) return;
  const int count = model_->rowCount();
  const int scroll = ScrollOffset();
  const int height = viewport()->height();
  QStyleOptionViewItem option;
  option.initFrom(this);
  option.widget = this;
  option.font = font();
  option.fontMetrics = fontMetrics();
  // Starts at the first row whose slot begins at or above the top: offset 150 starts at row 2,
  // drawn at y -10.
  for (int row = scroll / kRowPitch; row < count; ++row) {
    const int y = row * kRowPitch - scroll;
    if (y >= height) break;
    // A row ending at or above the top is skipped: offset 65 puts row 0 at -65, ending at -5.
    if (y + kRowHeight <= 0) continue;
    option.rect = QRect(0, y, viewport()->width(), kRowHeight);
    option.state = QStyle::State_Enabled;
    // While the button is down, the hovered row is drawn pressed instead of hovered.
    if (row == hovered_) option.state |= mouseDown_ ? QStyle::State_Sunken : QStyle::State_MouseOver;
    if (IsSelected(row)) option.state |= QStyle::State_Selected;
    delegate_->paint(&painter, option, model_->index(row, 0));
  }
}

void TDrawnListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateRange();
}

void TDrawnListView::SetHovered(int row) {
  if (row == hovered_) return;
  hovered_ = row;
  viewport()->setCursor(handCursor_ && row != -1 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  viewport()->update();
}

void TDrawnListView::mousePressEvent(QMouseEvent* event) {
  mouseDown_ = true;
  SetHovered(RowAt(event->position().toPoint()));
  viewport()->update();
}

void TDrawnListView::mouseReleaseEvent(QMouseEvent* event) {
  mouseDown_ = false;
  SetHovered(RowAt(event->position().toPoint()));
  viewport()->update();
  emit RowReleased(hovered_, event->button(), event->modifiers(), event->globalPosition().toPoint());
}

void TDrawnListView::mouseMoveEvent(QMouseEvent* event) { SetHovered(RowAt(event->position().toPoint())); }

void TDrawnListView::leaveEvent(QEvent* event) {
  SetHovered(-1);
  QAbstractScrollArea::leaveEvent(event);
}

void TDrawnListView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  event->accept();
  if (delta == 0) return;
  // Each event moves 5 px whatever its size: a delta of 120 scrolls up 5, and -240 scrolls down 5.
  SetScrollOffset(ScrollOffset() + (delta > 0 ? -kWheelStep : kWheelStep));
}

void TDrawnListView::scrollContentsBy(int, int) {
  // Rows moved under a still cursor, so the hover is recomputed from the cursor's global position.
  if (hovered_ != -1) SetHovered(RowAt(viewport()->mapFromGlobal(QCursor::pos())));
  viewport()->update();
}

}  // namespace orvel::windows
