/*
 * Builds a header row with a 64x64 glyph beside a title and wrapping text, centred vertically.
 * Fonts and the glyph's colour come from the current FXThemeManager instance. UpdateTheme runs
 * once from the constructor and can be called again later, and StyleHeadings restyles the marked
 * labels of any form.
 */
#include "windows/location/FormHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "toolkit/FXGlyphLabel.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::windows {

TFormHeader::TFormHeader(toolkit::Glyph picture, const QString& title, const QString& text, QWidget* parent,
                         bool underlined)
    : QWidget(parent), underlined_(underlined) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  // The glyph is drawn at 52 inside the fixed 64x64 box, which leaves a margin around it.
  picture_ = new toolkit::FXGlyphLabel(picture, 52, this);
  picture_->setFixedSize(64, 64);
  row->addWidget(picture_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new QLabel(title, this);
  text_ = new QLabel(text, this);
  text_->setWordWrap(true);
  // Equal stretches above and below centre the title and text beside the picture.
  texts->addStretch(1);
  texts->addWidget(title_);
  texts->addWidget(text_);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  UpdateTheme();
}

void TFormHeader::UpdateTheme() {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  // Without a theme instance, the labels keep their default fonts and the glyph keeps its colour.
  if (!theme) return;
  QFont large = theme->LargeFont();
  large.setUnderline(underlined_);
  title_->setFont(large);
  text_->setFont(theme->WindowFont());
  picture_->SetColor(theme->AccentColor());
}

void TFormHeader::StyleHeadings(QWidget* form) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  QFont font = theme->WindowFont(5);
  font.setBold(true);
  // Only labels whose "orvelHeading" property is true get the bold font; all other labels are left
  // untouched.
  for (QLabel* label : form->findChildren<QLabel*>())
    if (label->property("orvelHeading").toBool()) label->setFont(font);
}

}  // namespace orvel::windows
