/*
 * Checks the bundled icon font. The font must load under its family, and every table row must
 * exist in it, appear only once and map to a single code point. Lookup by design code point must
 * work, and an icon must be drawn in exactly the colour asked for.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QRawFont>
#include <set>

#include "toolkit/IconFont.h"

namespace orvel::toolkit {
namespace {

TEST(IconFont, BundledFontLoadsFromTheResource) {
  EXPECT_EQ(IconFont::Family(), "Material Icons");
  EXPECT_EQ(QFontInfo(IconFont::Font(24)).family(), "Material Icons");
}

// A wrong or stale code point would draw an empty box in some window.
TEST(IconFont, EveryGlyphOfTheTableExistsInTheBundledFont) {
  // QRawFont stands for the resolved font itself, so supportsCharacter checks the bundled file
  // rather than some fallback.
  const QRawFont raw = QRawFont::fromFont(IconFont::Font(24));
  ASSERT_TRUE(raw.isValid());
  std::set<char32_t> designPoints;
  for (const IconFont::Entry& entry : IconFont::Table()) {
    SCOPED_TRACE(entry.meaning);
    EXPECT_TRUE(raw.supportsCharacter(entry.bundled)) << std::hex << static_cast<unsigned>(entry.bundled);
    // insert reports false for a second row with the same design code point, which catches
    // duplicates.
    EXPECT_TRUE(designPoints.insert(static_cast<char32_t>(entry.glyph)).second) << "glyph listed twice";
    const QString text = IconFont::Text(entry.glyph);
    // Private-use code points above U+FFFF take two UTF-16 units, so the length is counted in
    // UCS-4, where it must be one.
    ASSERT_EQ(text.toUcs4().size(), 1);
    EXPECT_EQ(text.toUcs4().front(), static_cast<unsigned>(entry.bundled));
  }
}

TEST(IconFont, TextByDesignCodePoint) {
  EXPECT_EQ(IconFont::Text(char32_t{0xE895}), IconFont::Text(Glyph::Sync));
  EXPECT_EQ(IconFont::Text(Glyph::Sync).toUcs4().front(), 0xE627u);  // Material "sync"
  // U+2009 has no row in the table, so Text gives an empty string.
  EXPECT_TRUE(IconFont::Text(char32_t{0x2009}).isEmpty());           // not a glyph
}

TEST(IconFont, IconDrawsTheGlyphInItsColour) {
  const QImage image = IconFont::Icon(Glyph::Sync, QColor("#C42B1C"), 16).pixmap(16, 16).toImage();
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Only fully opaque pixels are counted, because antialiased edges mix the colour with
      // transparency.
      if (pixel.alpha() == 255) {
        ++inked;
        EXPECT_EQ(pixel.rgb(), QColor("#C42B1C").rgb());
      }
    }
  EXPECT_GT(inked, 16);
}

}  // namespace
}  // namespace orvel::toolkit
