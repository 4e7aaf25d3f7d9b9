// Pictures of the shared dialogs and of the program's own images.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "toolkit/FXButton.h"
#include "toolkit/FXInputBox.h"
#include "toolkit/FXPanel.h"
#include "toolkit/IconFont.h"
#include "toolkit/FXMessageBox.h"
#include "toolkit/FXThemeManager.h"
#include "windows/common/FormDataLoading.h"
#include "windows/common/FormStore.h"
#include "windows/common/UIUtilities.h"
#include "windows/common/screenshots/Screenshots.h"

namespace orvel::screenshots {
namespace {

using toolkit::FXStandardButton;

// Takes ownership of the dialog, grabs its picture, and deletes the dialog when the function
// returns.
QImage GrabDialog(std::unique_ptr<toolkit::FXMessageDialog> dialog) { return Grab(*dialog); }

// Register runs while this file's namespace-scope objects are initialised. The bool it returns is
// stored only so the call can be made at namespace scope.
const bool errorDialog = Register("error-dialog", [] {
  return GrabDialog(windows::CreateErrorDialog("Could not save the rule",
                                               "The folder \"/home/anna/Documents/Projects\" cannot be written: "
                                               "permission denied."));
});

const bool applicationError = Register("application-error-dialog", [] {
  // Built directly rather than through a UIUtilities helper, so it can have its own three buttons:
  // Close without a glyph, Copy and Halt with glyphs. The third field of each button is false.
  auto dialog = std::make_unique<toolkit::FXMessageDialog>(
      nullptr, toolkit::FXMessageIcon::Error, "Application error", "List index out of bounds (3)",
      QList<toolkit::FXDialogButton>{{"Close", std::nullopt, false},
                                     {"Copy", toolkit::Glyph::Copy, false},
                                     {"Halt", toolkit::Glyph::Blocked, false}});
  return GrabDialog(std::move(dialog));
});

const bool haltQuestion = Register("halt-question", [] {
  // Yes and No are passed in that order, which sets the order of the buttons in the list.
  return GrabDialog(windows::CreateButtonDialog(
      "Are you sure?", "Are you sure you want to halt the application? Data may be lost or corrupted.",
      {FXStandardButton::Yes, FXStandardButton::No}));
});

const bool okCancel = Register("button-dialog-ok-cancel", [] {
  return GrabDialog(windows::CreateButtonDialog("Sync all rules", "Do you want to synchronise every rule now?",
                                                {FXStandardButton::Ok, FXStandardButton::Cancel}));
});

const bool help = Register("help-dialog", [] {
  // Uses the same title and text as ShowHelp, but through CreateButtonDialog. ShowHelp would run
  // the dialog modally and block the capture.
  return GrabDialog(windows::CreateButtonDialog(windows::HelpTitle(windows::THelpTopic::Locations),
                                                windows::HelpText(windows::THelpTopic::Locations),
                                                {FXStandardButton::Ok}));
});

const bool input = Register("input-dialog", [] {
  // The box starts with its field filled in, the same way InputDialog passes the caller's current
  // value.
  toolkit::FXInputBox box(nullptr, "Rename rule", "Enter the new name of the rule:", "Documents backup");
  return Grab(box);
});

const bool pleaseWait = Register("please-wait", [] {
  // Built without a parent. The constructor already applies the theme, so the grab shows the
  // themed dialog without calling SetupForm.
  windows::TFormDataLoading form;
  return Grab(form);
});

// The toolkit's buttons in every style, on the window and on a panel.
const bool controls = Register("toolkit-controls", [] {
  // The window lives on the stack. Every widget below is created with it, or with the panel inside
  // it, as parent, so all are deleted when the lambda returns.
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  // Builds one row of buttons with the given parent: one each of the Accent, Flat and Link styles,
  // two Normal buttons with text, an icon-only button with empty text, and a disabled button. The
  // trailing stretch keeps the row left-aligned.
  const auto addRow = [](QBoxLayout* into, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new toolkit::FXButton("Save", toolkit::Glyph::CheckMark, toolkit::FXButtonStyle::Accent, parent));
    row->addWidget(new toolkit::FXButton("Add location...", toolkit::Glyph::NewFolder, toolkit::FXButtonStyle::Normal, parent));
    row->addWidget(new toolkit::FXButton("Cancel", toolkit::Glyph::Clear, toolkit::FXButtonStyle::Flat, parent));
    row->addWidget(new toolkit::FXButton("Syncronise", toolkit::Glyph::Refresh, toolkit::FXButtonStyle::Link, parent));
    row->addWidget(new toolkit::FXButton({}, toolkit::Glyph::Help, toolkit::FXButtonStyle::Normal, parent));
    auto* off = new toolkit::FXButton("Delete selected", toolkit::Glyph::Delete, toolkit::FXButtonStyle::Normal, parent);
    off->setEnabled(false);
    row->addWidget(off);
    row->addStretch(1);
    into->addLayout(row);
  };
  // The same row is added twice, first on the window and then inside the panel, so each style can
  // be compared on both backgrounds.
  addRow(column, &window);
  auto* panel = new toolkit::FXPanel(&window);
  auto* inside = new QVBoxLayout(panel);
  inside->setContentsMargins(14, 12, 14, 14);
  inside->addWidget(new QLabel("On a panel", panel));
  addRow(inside, panel);
  column->addWidget(panel);
  return Grab(window);
});

// A pop-up menu with glyphs, as the tray and the lists use them.
const bool popupMenu = Register("popup-menu", [] {
  QMenu menu;
  // The theme's foreground colour tints the glyphs, so the icons match the menu text.
  const QColor ink = toolkit::ThemeManager().SystemColor().ForeGround;
  menu.addAction(toolkit::IconFont::Icon(toolkit::Glyph::OpenWith, ink), "Open Sync Center");
  menu.addAction(toolkit::IconFont::Icon(toolkit::Glyph::Sync, ink), "Syncronise");
  menu.addSeparator();
  menu.addAction(toolkit::IconFont::Icon(toolkit::Glyph::Cancel, ink), "Exit");
  toolkit::ThemeManager().ProcessSystemMenu(&menu);
  return Grab(menu);
});

// The tray pictures on a light and a dark panel, at tray size and at full size, with the
// animation's frames in order, and the application icon.
const bool trayImages = Register("tray-images", [] {
  // Constructing the store renders every tray face and frame at once, before any drawing starts.
  const windows::TFormStore store;
  const QFont font = toolkit::ThemeManager().WindowFont(-2);
  // Twelve 72 px cells give a width of 2 * 16 + 12 * 72 = 896. Each panel block is 16 + 24 + 72 +
  // 24 + 144 + 8 = 288 px high. The two blocks plus the icon row (16 + 24 + 256 + 16) give 576 +
  // 312 = 888. The y steps below add up to the same total.
  const int margin = 16, cell = 72;
  const int width = margin * 2 + 12 * cell;
  const int height = 2 * (margin + 24 + cell + 24 + 2 * cell + 8) + margin + 24 + 256 + margin;
  QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(toolkit::ThemeManager().SystemColor().BackGround);
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font);
  int y = margin;
  const struct {
    const char* label;
    QColor panel;
    QColor ink;
  } panels[] = {{"Light panel", QColor("#F3F3F3"), QColor("#1A1B1B")}, {"Dark panel", QColor("#202020"), QColor("#FFFFFF")}};
  for (const auto& panel : panels) {
    // The fill covers the caption, the face row, the second caption and two frame rows: 24 + 72 +
    // 24 + 144 + 8 = 272 px. It starts 4 px above the caption.
    const int panelHeight = 24 + cell + 24 + 2 * cell + 8;
    painter.fillRect(QRect(margin / 2, y - 4, width - margin, panelHeight), panel.panel);
    painter.setPen(panel.ink);
    painter.drawText(QRect(margin, y, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QString("%1: Default, Attention, Paused, tray size 22 px and 16 px").arg(panel.label));
    y += 24;
    int x = margin;
    // Each face takes two cells (144 px). The 22 px copy is drawn at y + 21 and the 16 px copy at
    // y + 24, so both share the 64 px picture's vertical centre at y + 32.
    for (const QPixmap* picture : {&store.Default(), &store.Attention(), &store.Paused()}) {
      painter.drawPixmap(x, y, *picture);
      painter.drawPixmap(x + 70, y + 21, picture->scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      painter.drawPixmap(x + 100, y + 24, picture->scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      x += 2 * cell;
    }
    y += cell;
    painter.drawText(QRect(margin, y, width, 20), Qt::AlignLeft | Qt::AlignVCenter, "Working animation, 24 frames of 64 x 64, 100 ms each");
    y += 24;
    // Frames fill two rows of twelve in order. Frame 13 lands in column 1 of the second row, at
    // (16 + 72, y + 72).
    for (int frame = 0; frame < windows::TFormStore::kFrameCount; ++frame)
      painter.drawPixmap(margin + (frame % 12) * cell, y + (frame / 12) * cell, store.AnimateIcon()[frame]);
    // Moves past both frame rows, the 8 px gap and a margin, so the next panel starts 288 px below
    // this one.
    y += 2 * cell + 8 + margin;
  }
  painter.setPen(toolkit::ThemeManager().SystemColor().ForeGround);
  painter.drawText(QRect(margin, y, width, 20), Qt::AlignLeft | Qt::AlignVCenter, "Application icon: 256, 64, 32, 16 px");
  y += 24;
  const QIcon icon = windows::TFormStore::ApplicationIcon();
  int x = margin;
  // Icons are aligned on a shared bottom edge at y + 256: the 16 px icon is drawn at y + 240. Each
  // icon leaves a 24 px gap, so the left edges fall at x = 16, 296, 384 and 440.
  for (int size : {256, 64, 32, 16}) {
    painter.drawPixmap(x, y + 256 - size, icon.pixmap(size, size));
    x += size + 24;
  }
  return sheet;
});

}  // namespace
}  // namespace orvel::screenshots
