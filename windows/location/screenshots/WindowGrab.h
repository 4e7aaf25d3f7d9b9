#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace orvel::screenshots {

// A picture of a window at the size it was given (Grab would shrink it to its size hint).
inline QImage GrabAtSize(QWidget& window) {
  window.show();
  for (int round = 0; round < 4; ++round) QApplication::processEvents();
  return window.grab().toImage();
}

}  // namespace orvel::screenshots
