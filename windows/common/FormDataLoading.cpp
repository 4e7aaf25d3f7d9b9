/*
 * Builds and themes the "Please Wait" dialog. The constructor lays out a glyph, a title, a wrapped
 * message, an indeterminate progress bar and a "Background" button. It then runs UpdateTheme once,
 * so the dialog is themed before it is first shown. SetupForm centres the dialog on its owner's
 * top-level window and shows it without blocking. CloseForm only hides it, so the same object can
 * be shown again.
 */
#include "windows/common/FormDataLoading.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "toolkit/FXButton.h"
#include "toolkit/FXGlyphLabel.h"
#include "toolkit/FXThemeManager.h"
#include "windows/common/UIUtilities.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

TFormDataLoading::TFormDataLoading(QWidget* mainWindow) : QDialog(mainWindow) {
  setWindowTitle("Please Wait");
  // CustomizeWindowHint with only WindowTitleHint leaves the title bar without close, minimise or
  // maximise buttons. The fixed-size hint keeps the dialog from being resized from its edges.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  setFixedSize(484, 226);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 18);
  column->setSpacing(0);

  auto* top = new QHBoxLayout;
  top->setSpacing(18);
  // The glyph is drawn at 67 inside an 80 x 80 box, and AlignTop keeps it level with the title
  // rather than centred against the text column.
  glyph_ = new toolkit::FXGlyphLabel(Glyph::Recent, 67, this);
  glyph_->setFixedSize(80, 80);
  top->addWidget(glyph_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  title_ = new QLabel("Please Wait", this);
  text_ = new QLabel("Writing location to the system disk. Do not close this application.", this);
  text_->setWordWrap(true);
  // The 8 px spacing above the title pushes the text down slightly next to the glyph. The stretch
  // after the message keeps both labels at the top when the row is taller than the text.
  texts->addSpacing(8);
  texts->addWidget(title_);
  texts->addWidget(text_);
  texts->addStretch(1);
  top->addLayout(texts, 1);
  column->addLayout(top, 1);

  progress_ = new QProgressBar(this);
  progress_->setRange(0, 0);  // indeterminate
  progress_->setTextVisible(false);
  progress_->setFixedHeight(6);
  column->addWidget(progress_);
  column->addSpacing(16);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  background_ = new FXButton("Background", Glyph::SendToBackground, FXButtonStyle::Accent, this);
  background_->setMinimumWidth(140);
  bottom->addWidget(background_);
  column->addLayout(bottom);
  // Called last, because UpdateTheme uses title_ and glyph_, which are only set above.
  UpdateTheme(true);
}

void TFormDataLoading::SetupForm() {
  if (QWidget* owner = parentWidget()) {
    // Uses the owner's top-level window, so a child widget passed as the owner still centres the
    // dialog on the whole main window.
    const QPoint centre = owner->window()->geometry().center();
    // The top-left corner is the centre minus half the size: for a centre of (800, 450) and 484 x
    // 226, the dialog moves to (558, 337). Without an owner the position is left to Qt.
    move(centre - QPoint(width() / 2, height() / 2));
  }
  // show() rather than exec(), so the caller continues while the dialog is up. raise() brings it
  // in front of the main window.
  show();
  raise();
}

void TFormDataLoading::CloseForm() { hide(); }

void TFormDataLoading::Button_BackgroundClick() { CloseForm(); }

// The force flag is not used; every call reapplies the whole theme. Nothing happens when there is
// no theme manager. ApplyTheme runs before the title font and glyph colour are set, and
// ApplyFormTheme then colours the child widgets by kind.
void TFormDataLoading::UpdateTheme(bool) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  theme->ApplyTheme(this);
  title_->setFont(theme->LargeFont());
  glyph_->SetColor(theme->AccentColor());
  ApplyFormTheme(this);
}

}  // namespace orvel::windows
