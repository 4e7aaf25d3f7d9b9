/*
 * A framed panel whose header row, with glyph, bold title and chevron, toggles a body below it on
 * a left-button release. content_ is the body's column layout. SetCollapsed stores the state,
 * hides or shows the body and swaps the chevron between Up and Next.
 */
#include "windows/synccenter/CollapsiblePanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "toolkit/FXGlyphLabel.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::windows {

TCollapsiblePanel::TCollapsiblePanel(const QString& heading, toolkit::Glyph glyph, QWidget* parent)
    : toolkit::FXPanel(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 10, 16, 12);
  outer->setSpacing(8);
  header_ = new QWidget(this);
  header_->setCursor(Qt::PointingHandCursor);
  // The panel filters the header's events itself instead of subclassing the header widget.
  header_->installEventFilter(this);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(10);
  headerRow->addWidget(new toolkit::FXGlyphLabel(glyph, 20, header_));
  auto* title = new QLabel(heading, header_);
  QFont font = toolkit::ThemeManager().WindowFont(2);
  font.setBold(true);
  title->setFont(font);
  headerRow->addWidget(title, 1);
  chevron_ = new QLabel(header_);
  chevron_->setFont(toolkit::IconFont::Font(16));
  chevron_->setText(toolkit::IconFont::Text(toolkit::Glyph::Up));
  headerRow->addWidget(chevron_);
  outer->addWidget(header_);
  body_ = new QWidget(this);
  content_ = new QVBoxLayout(body_);
  // The 30 px indent equals the 20 px glyph plus the row's 10 px spacing, lining the body up with
  // the title.
  content_->setContentsMargins(30, 0, 0, 0);
  content_->setSpacing(6);
  outer->addWidget(body_);
}

void TCollapsiblePanel::SetCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  body_->setVisible(!collapsed);
  chevron_->setText(toolkit::IconFont::Text(collapsed ? toolkit::Glyph::Next : toolkit::Glyph::Up));
}

bool TCollapsiblePanel::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release on the header is consumed; every other event goes on to FXPanel.
  if (watched == header_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    SetCollapsed(!collapsed_);
    return true;
  }
  return toolkit::FXPanel::eventFilter(watched, event);
}

}  // namespace orvel::windows
