/*
 * Collects the rule's name and description on the wizard's first page. Both edits are filtered so
 * that Return or Enter emits NextRequested instead of being typed, and the dialog wires that
 * signal to its Next button. The error icon follows the name as it is typed and is also shown by
 * the dialog when Next finds no name.
 */
#include "windows/wizard/WizardDetailsStep.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "toolkit/FXGlyphLabel.h"

namespace orvel::windows {

TWizardDetailsStep::TWizardDetailsStep(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* nameLabel = new QLabel("Rule Name", this);
  nameLabel->setProperty("orvelHeading", true);
  column->addWidget(nameLabel);
  auto* nameRow = new QHBoxLayout;
  name_ = new QLineEdit(this);
  name_->setPlaceholderText("Type a name");
  name_->installEventFilter(this);
  error_ = new toolkit::FXGlyphLabel(toolkit::Glyph::StatusError, 20, this);
  error_->SetColor(QColor(0xE8, 0x11, 0x23));
  error_->setToolTip("Rule must have a valid name");
  error_->setFixedSize(28, 28);
  nameRow->addWidget(name_, 1);
  nameRow->addWidget(error_);
  column->addLayout(nameRow);
  column->addSpacing(6);
  auto* descriptionLabel = new QLabel("Rule Description", this);
  descriptionLabel->setProperty("orvelHeading", true);
  column->addWidget(descriptionLabel);
  description_ = new QPlainTextEdit(this);
  description_->installEventFilter(this);
  column->addWidget(description_, 1);
  // Kept in the layout while hidden, so the edit does not jump.
  QSizePolicy keep = error_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  error_->setSizePolicy(keep);
  error_->hide();
  // The icon shows as soon as the name is cleared; before the first edit it stays hidden unless
  // the dialog shows it.
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { ShowError(text.isEmpty()); });
}

void TWizardDetailsStep::ShowError(bool visible) { error_->setVisible(visible); }

bool TWizardDetailsStep::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the two edits are taken; the event is consumed, so Enter never adds a line
  // break to the description.
  if ((watched == name_ || watched == description_) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      emit NextRequested();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvel::windows
