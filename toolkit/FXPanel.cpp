/*
 * Paints a grouping surface as a rounded rectangle filled with the palette's Base colour
 * (interior) or Window colour, with a border only for the interior kind.
 */
#include "toolkit/FXPanel.h"

#include <QPainter>
#include <QPainterPath>

#include "toolkit/ColorSets.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::toolkit {

FXPanel::FXPanel(QWidget* parent, bool interior) : QFrame(parent), interior_(interior) {}

void FXPanel::SetInterior(bool interior) {
  interior_ = interior;
  update();
}

void FXPanel::paintEvent(QPaintEvent*) {
  const FXThemeManager* theme = FXThemeManager::Instance();
  const bool dark = theme && theme->DarkTheme();
  const QColor fill = palette().color(interior_ ? QPalette::Base : QPalette::Window);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Insetting by half a pixel centres the one-pixel antialiased border on pixel rows.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  painter.fillPath(path, fill);
  if (interior_) {
    painter.setPen(QPen(ChangeColorLight(fill, dark ? 18 : -22), 1));
    painter.drawPath(path);
  }
}

}  // namespace orvel::toolkit
