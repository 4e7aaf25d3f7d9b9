/*
 * Gives the uninstaller's Qt application a fixed look: the Fusion style with one of two
 * hand-picked palettes. It also guesses whether the desktop is dark, from GTK's theme name or from
 * the current palette.
 */
#include "uninstaller/qt/UninstallerStyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace orvel {
namespace {

// Each role takes one of two fixed colours. setColor without a group sets every colour group, and
// the three Disabled calls at the end then override only the disabled state.
QPalette MakePalette(bool dark) {
  QPalette palette;
  const QColor window = dark ? QColor(0x20, 0x20, 0x20) : QColor(0xf3, 0xf3, 0xf3);
  const QColor base = dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xff, 0xff, 0xff);
  const QColor text = dark ? QColor(0xf0, 0xf0, 0xf0) : QColor(0x1b, 0x1b, 0x1b);
  const QColor button = dark ? QColor(0x37, 0x37, 0x37) : QColor(0xfb, 0xfb, 0xfb);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, dark ? QColor(0x9a, 0x9a, 0x9a) : QColor(0x70, 0x70, 0x70));
  palette.setColor(QPalette::Highlight, AccentColor());
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Light, dark ? QColor(0x45, 0x45, 0x45) : Qt::white);
  palette.setColor(QPalette::Mid, dark ? QColor(0x50, 0x50, 0x50) : QColor(0xc8, 0xc8, 0xc8));
  palette.setColor(QPalette::Dark, dark ? QColor(0x15, 0x15, 0x15) : QColor(0xa0, 0xa0, 0xa0));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, dark ? QColor(0x78, 0x78, 0x78) : QColor(0xa0, 0xa0, 0xa0));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, dark ? QColor(0x78, 0x78, 0x78) : QColor(0xa0, 0xa0, 0xa0));
  palette.setColor(QPalette::Disabled, QPalette::Text, dark ? QColor(0x78, 0x78, 0x78) : QColor(0xa0, 0xa0, 0xa0));
  return palette;
}

}  // namespace

bool SystemPrefersDark() {
  // Qt 6.4 has no colour-scheme hint: the desktop's palette tells, as does GTK's theme name.
  const QByteArray theme = qgetenv("GTK_THEME").toLower();
  // Lower-casing first lets values such as Adwaita:dark or Adwaita-Dark count as dark.
  if (theme.contains(":dark") || theme.endsWith("-dark")) return true;
  // Lightness runs from 0 to 255, so the dark window 0x202020 gives 32 and counts as dark, while
  // 0xf3f3f3 gives 243. After ApplyUninstallerStyle the application palette is the one set there,
  // so call this before it.
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void ApplyUninstallerStyle(QApplication& application, bool dark) {
  application.setStyle(QStyleFactory::create("Fusion"));
  application.setPalette(MakePalette(dark));
}

// Fixed rather than read from the desktop; MakePalette uses it for Highlight.
QColor AccentColor() { return QColor(0x00, 0x78, 0xd7); }

}  // namespace orvel
