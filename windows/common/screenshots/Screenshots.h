#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace orvel::screenshots {

// A picture of one window or dialog in the theme in force, made when asked for.
using Maker = std::function<QImage()>;

struct Shot {
  QString name;  // file name without theme and extension, e.g. "error-dialog"
  Maker make;
};

// Registers a picture; call from a static initialiser of a source given to
// orvel_add_screenshots():  static const bool shot = Register("name", [] { ... });
bool Register(const QString& name, Maker make);
const std::vector<Shot>& All();

// Shows the widget off screen, lets it lay out and paint, and returns its picture.
QImage Grab(QWidget& widget);

}  // namespace orvel::screenshots
