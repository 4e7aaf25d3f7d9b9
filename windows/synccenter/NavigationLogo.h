#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace orvel::windows {

// The animated logo at the top of the navigation pane (60 x 60, hand cursor): every tick counts
// on; while the count is at most 100 the logo turns by count / 100 * 359 degrees, after 500 the
// count starts again, so it turns once and then rests four times as long. A click emits Clicked.
class TNavigationLogo : public QWidget {
  Q_OBJECT
public:
  static constexpr int kSize = 60;
  static constexpr int kTickMs = 16;

  explicit TNavigationLogo(QWidget* parent = nullptr);

  int LogoFrame() const { return frame_; }
  // One tick of the animation (the timer's work).
  void Step();
  QSize sizeHint() const override { return {kSize, kSize}; }

signals:
  void Clicked();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  QPixmap picture_;
  QTimer timer_;
  int counter_ = 0;
  int frame_ = 0;
};

}  // namespace orvel::windows
