#pragma once

#include <QAbstractButton>

#include "toolkit/IconFont.h"

namespace orvel::windows {

// A page button of the navigation pane: 45 px high, the glyph at the left, the caption after it
// (hidden while the pane is compact). Flat in the pane's colours while off, accent while on.
class TNavButton : public QAbstractButton {
  Q_OBJECT
public:
  static constexpr int kHeight = 45;

  TNavButton(const QString& caption, toolkit::Glyph glyph, int page, QWidget* parent = nullptr);

  int Page() const { return page_; }
  toolkit::Glyph ButtonGlyph() const { return glyph_; }
  void SetCaptionVisible(bool visible);
  bool CaptionVisible() const { return captionVisible_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {kHeight, kHeight}; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  toolkit::Glyph glyph_;
  int page_;
  bool captionVisible_ = true;
  bool hovered_ = false;
  bool keyboardFocus_ = false;  // the ring shows only for focus reached by the keyboard
};

}  // namespace orvel::windows
