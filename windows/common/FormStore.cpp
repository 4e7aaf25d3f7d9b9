/*
 * Renders the program's SVG resources into pixmaps. ReadResource loads a file from the compiled-in
 * image resources. Render replaces the rotation placeholder, draws the SVG into a transparent
 * square and returns it. The store's constructor renders the three still tray faces and the 24
 * animation frames once and keeps them. ApplicationIcon renders the icon anew at each size on
 * every call.
 */
#include "windows/common/FormStore.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Kept outside the namespace because Q_INIT_RESOURCE cannot be used inside one. It runs on every
// resource read, before any file is opened.
static void LoadWindowImages() { Q_INIT_RESOURCE(orvel_windows_images); }

namespace orvel::windows {

namespace {

QByteArray ReadResource(const QString& name) {
  LoadWindowImages();
  QFile file(":/orvel/images/" + name);
  // An unreadable resource gives an empty array. Render then gets an invalid SVG and returns a
  // blank transparent pixmap instead of failing.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

QPixmap TFormStore::Render(const QString& resource, int size, double angle) {
  QByteArray svg = ReadResource(resource);
  // The animation's source carries a placeholder for the arrows' rotation.
  svg.replace("ANGLE", QByteArray::number(angle, 'f', 2));
  QSvgRenderer renderer(svg);
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  // The pixmap is filled before the validity check, so even a failed render has the requested size
  // and is fully transparent.
  if (!renderer.isValid()) return pixmap;
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, size, size));
  return pixmap;
}

TFormStore::TFormStore()
    : default_(Render("tray-default.svg", kFrameSize)), attention_(Render("tray-attention.svg", kFrameSize)),
      paused_(Render("tray-paused.svg", kFrameSize)) {
  // Frame angles run 0, 7.5, 15 up to 172.5 degrees. A 25th frame would be at 180 degrees, which
  // looks the same as frame 0.
  frames_.reserve(kFrameCount);
  // Two arrows: a half turn brings the picture back, so the loop has no jump.
  for (int frame = 0; frame < kFrameCount; ++frame)
    frames_.push_back(Render("tray-working.svg", kFrameSize, 180.0 * frame / kFrameCount));
}

QIcon TFormStore::ApplicationIcon() {
  QIcon icon;
  // Each size is rendered from the SVG rather than scaled from one large pixmap, so small sizes
  // stay sharp.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(Render("app-icon.svg", size));
  return icon;
}

}  // namespace orvel::windows
