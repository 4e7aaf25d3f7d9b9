/*
 * Builds the toolkit's modal message dialog: a content area with icon, title and text above a
 * right-aligned button bar. Each button ends the dialog with its own position, so exec() returns
 * that position, while reject() returns the stored cancel position. UpdateTheme runs at the end of
 * construction and again on each theme change. It takes the palette and title font from the theme
 * manager and recolours the icon.
 */
#include "toolkit/FXMessageDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "toolkit/FXButton.h"
#include "toolkit/FXGlyphLabel.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::toolkit {

namespace {

Glyph IconGlyph(FXMessageIcon icon) {
  switch (icon) {
    case FXMessageIcon::Error: return Glyph::StatusError;
    case FXMessageIcon::Warning: return Glyph::StatusWarning;
    case FXMessageIcon::Question: return Glyph::Help;
    default: return Glyph::StatusInfo;
  }
}

// Icon colours for the dark and light themes; in the dark theme the information and question icons
// take the palette's highlight.
QColor IconColor(FXMessageIcon icon, bool dark, const QColor& accent) {
  switch (icon) {
    case FXMessageIcon::Error: return dark ? QColor(0xFF, 0x99, 0xA4) : QColor(0xC4, 0x2B, 0x1C);
    case FXMessageIcon::Warning: return dark ? QColor(0xFC, 0xE1, 0x00) : QColor(0x9D, 0x5D, 0x00);
    default: return dark ? accent : QColor(0x00, 0x5F, 0xB8);
  }
}

}  // namespace

QString FXMessageDialog::DisplayText(const QString& text) {
  QString shown = text;
  // \r\n is replaced first; replacing a lone \r before it would turn "a\r\nb" into "a\n\nb"
  // instead of "a\nb".
  shown.replace("\r\n", "\n").replace('\r', '\n').replace("&&", "&");
  return shown;
}

FXMessageDialog::FXMessageDialog(QWidget* parent, FXMessageIcon icon, const QString& title, const QString& text,
                                 const QList<FXDialogButton>& buttons)
    : QDialog(parent), icon_(icon) {
  setWindowTitle(title);
  setModal(true);
  setSizeGripEnabled(false);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  content_ = new QWidget(this);
  content_->setAutoFillBackground(true);
  content_->setBackgroundRole(QPalette::Base);
  auto* contentRow = new QHBoxLayout(content_);
  contentRow->setContentsMargins(24, 22, 24, 24);
  contentRow->setSpacing(16);
  if (icon != FXMessageIcon::None) {
    iconLabel_ = new FXGlyphLabel(IconGlyph(icon), 36, content_);
    iconLabel_->setFixedSize(40, 40);
    contentRow->addWidget(iconLabel_, 0, Qt::AlignTop);
  }
  auto* texts = textColumn_ = new QVBoxLayout;
  texts->setSpacing(10);
  title_ = new QLabel(DisplayText(title), content_);
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  text_ = new QLabel(DisplayText(text), content_);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setMinimumWidth(340);
  text_->setMaximumWidth(560);
  texts->addWidget(title_);
  texts->addWidget(text_);
  texts->addStretch(1);
  contentRow->addLayout(texts, 1);
  outer->addWidget(content_, 1);

  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(24, 16, 24, 16);
  row->setSpacing(8);
  row->addStretch(1);
  for (int position = 0; position < buttons.size(); ++position) {
    const FXDialogButton& choice = buttons[position];
    auto* button = new FXButton(choice.text, choice.glyph, choice.accent ? FXButtonStyle::Accent : FXButtonStyle::Normal, bar);
    button->setMinimumWidth(std::max(110, button->sizeHint().width()));
    // The captured position is the button's index in the list, which exec() then returns through
    // done().
    connect(button, &FXButton::clicked, this, [this, position] { done(position); });
    row->addWidget(button);
    buttons_.append(button);
  }
  outer->addWidget(bar);
  if (!buttons_.isEmpty()) SetDefaultButton(0);
  // This comes last, so title_ and iconLabel_ exist when UpdateTheme sets their font and colour.
  UpdateTheme(true);
  // Fixes the window to the layout's size hint, so the text's 340 to 560 px width bounds decide
  // the dialog's width and it cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void FXMessageDialog::SetDefaultButton(int position) {
  // QList::value gives null for a position out of range, so a bad position does nothing.
  if (FXButton* button = buttons_.value(position)) button->setFocus();
}

// Esc and closing the window end here; with no SetCancelButton call, exec() returns -1.
void FXMessageDialog::reject() { done(cancelPosition_); }

void FXMessageDialog::UpdateTheme(bool) {
  const FXThemeManager* theme = FXThemeManager::Instance();
  if (theme) theme->ApplyTheme(this);
  if (theme) title_->setFont(theme->LargeFont());
  if (iconLabel_) {
    const bool dark = theme && theme->DarkTheme();
    // Read after ApplyTheme, so the highlight is the theme's accent rather than the old palette's.
    // Without a theme manager, the light colours apply.
    iconLabel_->SetColor(IconColor(icon_, dark, palette().color(QPalette::Highlight)));
  }
}

}  // namespace orvel::toolkit
