#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <vector>

namespace orvel::windows {

// The program's own pictures, drawn as SVG: the application icon, rendered when asked for, and
// the tray icon's faces, rendered once when the store is made ("Default", "Attention" while a
// notification waits, "Paused" while syncing is paused, and the 24 frames of the busy
// animation, 64 x 64 each).
class TFormStore {
public:
  static constexpr int kFrameCount = 24;
  static constexpr int kFrameSize = 64;

  TFormStore();

  const QPixmap& Default() const { return default_; }
  const QPixmap& Attention() const { return attention_; }
  const QPixmap& Paused() const { return paused_; }
  const std::vector<QPixmap>& AnimateIcon() const { return frames_; }

  // The application icon at the usual sizes (16 to 256 px).
  static QIcon ApplicationIcon();
  // An SVG resource of this folder rendered square at `size` px; `angle` rotates the arrows of
  // the animation frame.
  static QPixmap Render(const QString& resource, int size, double angle = 0.0);

private:
  QPixmap default_;
  QPixmap attention_;
  QPixmap paused_;
  std::vector<QPixmap> frames_;
};

}  // namespace orvel::windows
