/*
 * Checks the pictures that TFormStore draws: three 64x64 tray states, each mostly opaque and each
 * different from the other two; a 24-frame animation of distinct frames that starts on the resting
 * picture; and an application icon at 16, 32, 48 and 256 pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "windows/common/FormStore.h"

namespace orvel::windows {
namespace {

// Share of pixels that are not transparent: an SVG that failed to render is empty.
double Coverage(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128;
  // For example, 2100 opaque pixels out of 64x64 = 4096 give about 0.51, just over the tests' 0.5.
  return double(opaque) / (image.width() * image.height());
}

TEST(FormStore, TrayPicturesAreDrawn) {
  const TFormStore store;
  for (const QPixmap* picture : {&store.Default(), &store.Attention(), &store.Paused()}) {
    EXPECT_EQ(picture->size(), QSize(64, 64));
    EXPECT_GT(Coverage(*picture), 0.5);
  }
  // The three states are compared in every pair, so no two of them may be the same picture.
  EXPECT_NE(store.Default().toImage(), store.Attention().toImage());
  EXPECT_NE(store.Default().toImage(), store.Paused().toImage());
  EXPECT_NE(store.Attention().toImage(), store.Paused().toImage());
}

TEST(FormStore, AnimationHasTwentyFourDistinctFrames) {
  const TFormStore store;
  ASSERT_EQ(store.AnimateIcon().size(), 24u);
  std::set<qint64> distinct;
  for (const QPixmap& frame : store.AnimateIcon()) {
    EXPECT_EQ(frame.size(), QSize(64, 64));
    EXPECT_GT(Coverage(frame), 0.5);
    distinct.insert(frame.toImage().cacheKey() ^ qHashBits(frame.toImage().constBits(), frame.toImage().sizeInBytes()));
  }
  EXPECT_EQ(distinct.size(), 24u);
  // The first frame is the resting picture, so starting and stopping does not jump.
  EXPECT_EQ(store.AnimateIcon().front().toImage(), store.Default().toImage());
}

TEST(FormStore, ApplicationIconHasEverySize) {
  const QIcon icon = TFormStore::ApplicationIcon();
  for (int size : {16, 32, 48, 256}) {
    EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size));
    EXPECT_GT(Coverage(icon.pixmap(size, size)), 0.5);
  }
}

}  // namespace
}  // namespace orvel::windows
