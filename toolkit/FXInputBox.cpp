#include "toolkit/FXInputBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "toolkit/FXButton.h"
#include "toolkit/FXMessageDialog.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::toolkit {

namespace {
bool answerSet = false;
std::optional<QString> nextAnswer;
}  // namespace

FXInputBox::FXInputBox(QWidget* parent, const QString& title, const QString& text, const QString& value)
    : QDialog(parent) {
  setWindowTitle(title);
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* content = new QWidget(this);
  content->setAutoFillBackground(true);
  content->setBackgroundRole(QPalette::Base);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 22, 24, 24);
  column->setSpacing(10);
  title_ = new QLabel(FXMessageDialog::DisplayText(title), content);
  title_->setTextFormat(Qt::PlainText);
  auto* label = new QLabel(FXMessageDialog::DisplayText(text), content);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  edit_ = new QLineEdit(value, content);
  edit_->setMinimumWidth(380);
  edit_->setMinimumHeight(32);
  column->addWidget(title_);
  column->addWidget(label);
  column->addSpacing(4);
  column->addWidget(edit_);
  outer->addWidget(content, 1);

  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(24, 16, 24, 16);
  row->setSpacing(8);
  row->addStretch(1);
  auto* ok = new FXButton("OK", std::nullopt, FXButtonStyle::Accent, bar);
  auto* cancel = new FXButton("Cancel", std::nullopt, FXButtonStyle::Normal, bar);
  ok->setMinimumWidth(110);
  cancel->setMinimumWidth(110);
  connect(ok, &FXButton::clicked, this, &QDialog::accept);
  connect(cancel, &FXButton::clicked, this, &QDialog::reject);
  connect(edit_, &QLineEdit::returnPressed, this, &QDialog::accept);
  row->addWidget(ok);
  row->addWidget(cancel);
  outer->addWidget(bar);
  edit_->setFocus();
  edit_->selectAll();
  UpdateTheme(true);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QString FXInputBox::Value() const { return edit_->text(); }

void FXInputBox::UpdateTheme(bool) {
  if (const FXThemeManager* theme = FXThemeManager::Instance()) {
    theme->ApplyTheme(this);
    title_->setFont(theme->LargeFont());
  }
}

std::optional<QString> FXInputBox::Ask(QWidget* parent, const QString& title, const QString& text, const QString& value) {
  if (answerSet) {
    answerSet = false;
    return std::exchange(nextAnswer, std::nullopt);
  }
  QPointer<FXInputBox> box(new FXInputBox(parent, title, text, value));
  const int result = box->exec();
  if (!box) return std::nullopt;
  std::optional<QString> answer;
  if (result == QDialog::Accepted) answer = box->Value();
  delete box.data();
  return answer;
}

void FXInputBox::SetNextAnswer(std::optional<QString> answer) {
  answerSet = true;
  nextAnswer = std::move(answer);
}

void FXInputBox::ClearNextAnswer() {
  answerSet = false;
  nextAnswer.reset();
}

bool FXInputBox::HasNextAnswer() { return answerSet; }

}  // namespace orvel::toolkit
