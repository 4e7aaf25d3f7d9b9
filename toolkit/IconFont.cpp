/*
 * Supplies the toolkit's icon font. It registers the bundled font file once, maps each Glyph to a
 * character of that font through a fixed table, and builds fonts and two-resolution icons from it.
 * Text looks glyphs up in a map built from Table on first use. Font and Icon call Family, so the
 * font is registered before any glyph is drawn.
 */
#include "toolkit/IconFont.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <unordered_map>

// The resource lives in a static library: register it explicitly (outside any namespace).
static void LoadToolkitResources() { Q_INIT_RESOURCE(orvel_toolkit_fonts); }

namespace orvel::toolkit {

QString IconFont::Family() {
  // Built on the first call; later calls return the cached family.
  static const QString family = [] {
    LoadToolkitResources();
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/orvel/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // If the file cannot be added, applicationFontFamilies gives an empty list and Family returns
    // an empty string.
    return families.isEmpty() ? QString() : families.first();
  }();
  return family;
}

const std::vector<IconFont::Entry>& IconFont::Table() {
  // Each entry pairs a Glyph with a description and its character in the bundled font. Different
  // glyphs may share a character, as OpenLocal and OpenFolder do.
  static const std::vector<Entry> table = {
      {Glyph::Pause, "pause", 0xE034},
      {Glyph::Trash, "delete (outline)", 0xE92E},
      {Glyph::OpenLocal, "open a folder", 0xE2C8},
      {Glyph::Go, "go to the address", 0xE5C8},
      {Glyph::Cancel, "cancel, close", 0xE5CD},
      {Glyph::Settings, "settings", 0xE8B8},
      {Glyph::Stop, "stop", 0xE047},
      {Glyph::FavoriteList, "list entry", 0xE8EF},
      {Glyph::Refresh, "refresh", 0xE5D5},
      {Glyph::CheckMark, "check mark", 0xE5CA},
      {Glyph::Up, "arrow up", 0xE5D8},
      {Glyph::Delete, "delete", 0xE872},
      {Glyph::Globe, "globe (location)", 0xE80B},
      {Glyph::UpdateRestore, "update", 0xE923},
      {Glyph::OpenWith, "open window", 0xE89E},
      {Glyph::Admin, "manager", 0xEF3D},
      {Glyph::Home, "home", 0xE88A},
      {Glyph::Location, "location pin", 0xE55F},
      {Glyph::Recent, "clock", 0xE8B5},
      {Glyph::Add, "add", 0xE145},
      {Glyph::Previous, "back", 0xE5C4},
      {Glyph::Next, "forward", 0xE5C8},
      {Glyph::Clear, "clear", 0xE14C},
      {Glyph::Sync, "sync", 0xE627},
      {Glyph::Download, "download (read from)", 0xF090},
      {Glyph::Help, "help", 0xE8FD},
      {Glyph::Upload, "upload (write to)", 0xF09B},
      {Glyph::OpenInNewWindow, "open in a new window", 0xE89E},
      {Glyph::Copy, "copy", 0xE14D},
      {Glyph::AlignLeft, "text lines", 0xE8D2},
      {Glyph::NewFolder, "new folder", 0xE2CC},
      {Glyph::SyncFolder, "synced folders", 0xEBBD},
      {Glyph::UpNext, "next in queue", 0xE066},
      {Glyph::ErrorBadge, "error badge", 0xE888},
      {Glyph::CircleRing, "circle ring", 0xE836},
      {Glyph::Logs, "log", 0xEF6E},
      {Glyph::AddTo, "add to list", 0xE148},
      {Glyph::RemoveFrom, "remove from list", 0xE15D},
      {Glyph::Blocked, "halt", 0xE14B},
      {Glyph::OpenFolder, "browse folders", 0xE2C8},
      {Glyph::CurrentRule, "current rule", 0xF1C2},
      {Glyph::SendToBackground, "to the background", 0xE882},
      {Glyph::StatusWarning, "warning", 0xE002},
      {Glyph::StatusError, "error", 0xE000},
      {Glyph::StatusSuccess, "success", 0xE86C},
      {Glyph::StatusInfo, "information", 0xE88E},
      {Glyph::Queue, "queue", 0xE896},
      {Glyph::Processes, "processes", 0xE322},
      {Glyph::Language, "language", 0xE894},
      {Glyph::RevealPassword, "show password", 0xE8F4},
      {Glyph::ChooseFolder, "choose this folder", 0xE2E6},
  };
  return table;
}

QString IconFont::Text(char32_t designCodePoint) {
  // Keyed by the Glyph's enum value; emplace keeps the first entry when two glyphs have the same
  // key.
  static const std::unordered_map<char32_t, char32_t> byDesign = [] {
    std::unordered_map<char32_t, char32_t> map;
    for (const Entry& entry : Table()) map.emplace(static_cast<char32_t>(entry.glyph), entry.bundled);
    return map;
  }();
  const auto found = byDesign.find(designCodePoint);
  // A value with no entry gives an empty string, which draws nothing.
  if (found == byDesign.end()) return {};
  // fromUcs4 with a length of 1 turns the single code point into a QString, using a surrogate pair
  // where needed.
  return QString::fromUcs4(&found->second, 1);
}

QString IconFont::Text(Glyph glyph) { return Text(static_cast<char32_t>(glyph)); }

QFont IconFont::Font(int pixelSize) {
  QFont font(Family());
  font.setPixelSize(pixelSize);
  font.setStyleStrategy(QFont::PreferAntialias);
  // Asks for antialiased, unhinted outlines for the glyphs.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QIcon IconFont::Icon(Glyph glyph, const QColor& color, int pixelSize) {
  QIcon icon;
  // Two pixmaps at 1x and 2x: for a pixelSize of 16 they are 16 and 32 px square with the font at
  // 16 and 32 px, and QIcon picks the one that fits the size requested.
  for (int scale : {1, 2}) {
    QPixmap pixmap(pixelSize * scale, pixelSize * scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(Font(pixelSize * scale));
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, Text(glyph));
    // Painting ends before the pixmap is copied into the icon.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace orvel::toolkit
