/*
 * Spins the application icon once as a counter runs from 0 to 100, then rests until the counter
 * passes 500. The timer runs only while the widget is shown.
 */
#include "windows/synccenter/NavigationLogo.h"

#include <QMouseEvent>
#include <QPainter>

#include "windows/common/FormStore.h"

namespace orvel::windows {

TNavigationLogo::TNavigationLogo(QWidget* parent) : QWidget(parent) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  setToolTip("Show or hide the page names");
  picture_ = TFormStore::ApplicationIcon().pixmap(kSize - 8, kSize - 8);
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &TNavigationLogo::Step);
}

void TNavigationLogo::Step() {
  ++counter_;
  // With the timer active, tick 101 sets a 6400 ms interval (16 × 400) and jumps to 500; the next
  // tick passes 500, resets to 0 and restores 16 ms.
  if (counter_ > 500) {
    counter_ = 0;
    timer_.setInterval(kTickMs);
  }
  if (counter_ <= 100) {
    frame_ = counter_;
    update();
  } else if (timer_.isActive()) {
    // The rest ticks change nothing on screen: one long tick stands for them.
    timer_.setInterval(kTickMs * (500 - counter_ + 1));
    counter_ = 500;
  }
}

void TNavigationLogo::showEvent(QShowEvent* event) {
  timer_.start();
  QWidget::showEvent(event);
}

void TNavigationLogo::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

void TNavigationLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.translate(width() / 2.0, height() / 2.0);
  // Frames 0 to 100 map to 0 to 359 whole degrees; frame 50 gives 179.
  painter.rotate(static_cast<int>(frame_ / 100.0 * 359));
  // Dividing by the device pixel ratio centres the pixmap by its logical size.
  painter.drawPixmap(QPointF(-picture_.width() / 2.0 / picture_.devicePixelRatio(),
                             -picture_.height() / 2.0 / picture_.devicePixelRatio()),
                     picture_);
}

void TNavigationLogo::mouseReleaseEvent(QMouseEvent* event) {
  // The click fires on release, and only inside the widget, so dragging off cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked();
}

}  // namespace orvel::windows
