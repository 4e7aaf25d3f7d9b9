/*
 * Keeps one process-wide list of named picture makers that Register fills and All returns, and
 * Grab turns a shown widget into an image.
 */
#include "windows/common/screenshots/Screenshots.h"

#include <QApplication>
#include <QWidget>

namespace orvel::screenshots {

namespace {
// A function-local static is built on first use, so Register works even when it is called from
// other sources' static initialisers.
std::vector<Shot>& Registry() {
  static std::vector<Shot> shots;
  return shots;
}
}  // namespace

bool Register(const QString& name, Maker make) {
  Registry().push_back({name, std::move(make)});
  return true;
}

const std::vector<Shot>& All() { return Registry(); }

QImage Grab(QWidget& widget) {
  widget.show();
  widget.adjustSize();
  for (int round = 0; round < 3; ++round) QApplication::processEvents();
  return widget.grab().toImage();
}

}  // namespace orvel::screenshots
