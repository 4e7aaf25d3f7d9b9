#pragma once

#include <QChar>
#include <QColor>
#include <QString>

class QApplication;
class QLabel;
class QWidget;

namespace orvel {

// The look of the uninstaller's window until the shared theme manager takes over: the Fusion
// style with a light or dark palette and the accent colour as highlight.
bool SystemPrefersDark();
void ApplyUninstallerStyle(QApplication& application, bool dark);
QColor AccentColor();
bool IsDarkPalette(const QWidget& widget);

// The icons of the window, by meaning, as glyphs of the bundled icon font.
enum class TGlyph { Language, Processes, Terminate, Remove, Success, Error };
QString GlyphText(TGlyph glyph);
QString GlyphFontFamily();
// A label that shows one glyph at `pixelSize`.
QLabel* MakeGlyphLabel(TGlyph glyph, int pixelSize, QWidget* parent);

}  // namespace orvel
