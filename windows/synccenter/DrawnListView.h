#pragma once

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QPointer>
#include <functional>

class QAbstractItemDelegate;

namespace orvel::windows {

// The Sync Center's drawn lists (rules and log): rows 60 px high every 70 px, painted by a
// delegate from a model, with hover and press shading, and a wheel that moves 5 px per event.
// Row i lies at y = 70 * i - scroll offset; only rows that meet the visible area are painted.
class TDrawnListView : public QAbstractScrollArea {
  Q_OBJECT
public:
  static constexpr int kRowHeight = 60;
  static constexpr int kRowPitch = 70;
  static constexpr int kWheelStep = 5;

  explicit TDrawnListView(QWidget* parent = nullptr);

  void SetModel(QAbstractItemModel* model);
  QAbstractItemModel* Model() const { return model_; }
  void SetDelegate(QAbstractItemDelegate* delegate) { delegate_ = delegate; }

  // Row under the point (viewport coordinates), -1 beside the rows.
  int RowAt(const QPoint& point) const;
  // Row rectangle in viewport coordinates.
  QRect RowRect(int row) const;
  int HoveredItem() const { return hovered_; }
  bool MouseIsDown() const { return mouseDown_; }
  int ScrollOffset() const;
  void SetScrollOffset(int offset);
  // Moves the offset by `pixels` once the scroll range knows of the rows just added.
  void ShiftScroll(int pixels);
  // count * 70 - visible height: negative when every row fits.
  int ScrollMaximum() const;

  // Lightness change of a hovered / pressed row (set with the theme).
  int HoverShade() const { return hoverShade_; }
  int PressShade() const { return pressShade_; }
  void SetShades(int hover, int press);

  // Whether a row is drawn as selected; none when unset.
  void SetSelection(std::function<bool(int)> isSelected) { isSelected_ = std::move(isSelected); }
  bool IsSelected(int row) const { return isSelected_ && isSelected_(row); }
  // A hand cursor over rows (the rules list).
  void SetHandCursor(bool hand) { handCursor_ = hand; }

signals:
  // A mouse button was released on the list; `row` is the hovered row or -1.
  void RowReleased(int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& globalPos);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  void UpdateRange();
  void SetHovered(int row);
  void ModelChanged();

  QPointer<QAbstractItemModel> model_;
  QAbstractItemDelegate* delegate_ = nullptr;
  std::function<bool(int)> isSelected_;
  int hovered_ = -1;
  bool mouseDown_ = false;
  bool handCursor_ = false;
  int hoverShade_ = -15;
  int pressShade_ = -30;
};

}  // namespace orvel::windows
