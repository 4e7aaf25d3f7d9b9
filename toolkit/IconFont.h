#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <vector>

namespace orvel::toolkit {

// The glyphs the windows use, named by meaning. Each value is the code point the windows'
// layouts are written against (the Segoe icon fonts of the original design); IconFont maps it to
// the bundled Material Icons font, whose code points differ.
enum class Glyph : char32_t {
  Pause = 0xE103,
  Trash = 0xE107,
  OpenLocal = 0xE197,
  Go = 0xE64D,
  Cancel = 0xE711,
  Settings = 0xE713,
  Stop = 0xE71A,
  FavoriteList = 0xE728,
  Refresh = 0xE72C,
  CheckMark = 0xE73E,
  Up = 0xE74A,
  Delete = 0xE74D,
  Globe = 0xE774,
  UpdateRestore = 0xE777,
  OpenWith = 0xE7AC,
  Admin = 0xE7EF,
  Home = 0xE80F,
  Location = 0xE81D,
  Recent = 0xE823,
  Add = 0xE82E,
  Previous = 0xE892,
  Next = 0xE893,
  Clear = 0xE894,
  Sync = 0xE895,
  Download = 0xE896,
  Help = 0xE897,
  Upload = 0xE898,
  OpenInNewWindow = 0xE8A7,
  Copy = 0xE8C8,
  AlignLeft = 0xE8E4,
  NewFolder = 0xE8F4,
  SyncFolder = 0xE8F7,
  UpNext = 0xE8F9,
  ErrorBadge = 0xEA39,
  CircleRing = 0xEA3A,
  Logs = 0xEADF,
  AddTo = 0xECC8,
  RemoveFrom = 0xECC9,
  Blocked = 0xECE4,
  OpenFolder = 0xED25,
  CurrentRule = 0xED5D,
  SendToBackground = 0xEF31,
  StatusWarning = 0xF13C,
  StatusError = 0xF13D,
  StatusSuccess = 0xF13E,
  StatusInfo = 0xF13F,
  Queue = 0xF182,
  Processes = 0xF259,
  Language = 0xF2B7,
  RevealPassword = 0xF78D,
  ChooseFolder = 0xF89A,
};

// The bundled icon font (Material Icons, Apache 2.0, from Debian's
// fonts-material-design-icons-iconfont, compiled into the program as a Qt resource).
class IconFont {
public:
  struct Entry {
    Glyph glyph;
    const char* meaning;
    char32_t bundled;  // code point in the bundled font
  };

  // Registers the bundled font with Qt once; returns its family name ("" when it could not be
  // loaded, which only a broken build can cause).
  static QString Family();
  // The one table: every glyph with its code point in the bundled font.
  static const std::vector<Entry>& Table();
  // The text that draws the glyph in the icon font; empty for a code point the table lacks.
  static QString Text(Glyph glyph);
  static QString Text(char32_t designCodePoint);
  // The icon font at a pixel size.
  static QFont Font(int pixelSize);
  // The glyph drawn in a colour as an icon (menu items, tool buttons), crisp at 1x and 2x.
  static QIcon Icon(Glyph glyph, const QColor& color, int pixelSize = 16);
};

}  // namespace orvel::toolkit
