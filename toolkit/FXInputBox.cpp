/*
 * Extends the message dialog with a line edit under its text and OK and Cancel buttons. Ask runs
 * the dialog modally and returns the edited text, or nothing when cancelled. A test can preset the
 * next answer, which Ask consumes without building any window.
 */
#include "toolkit/FXInputBox.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "toolkit/ColorSets.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::toolkit {

namespace {

// Results compared with what exec returns; pressing Return in the edit ends the dialog with kOk.
constexpr int kOk = 0;
constexpr int kCancel = 1;

// Set: the next Ask returns the inner answer (none: cancelled) without showing anything.
std::optional<std::optional<QString>> nextAnswer;

}  // namespace

FXInputBox::FXInputBox(QWidget* parent, const QString& title, const QString& text, const QString& value)
    : FXMessageDialog(parent, FXMessageIcon::None, title, text, {{"OK", std::nullopt, true}, {"Cancel", std::nullopt, false}}) {
  SetCancelButton(kCancel);
  edit_ = new QLineEdit(value, this);
  edit_->setMinimumWidth(380);
  edit_->setMinimumHeight(32);
  // Below the text, above the column's closing stretch.
  TextColumn()->insertWidget(TextColumn()->count() - 1, edit_);
  connect(edit_, &QLineEdit::returnPressed, this, [this] { done(kOk); });
  edit_->setFocus();
  edit_->selectAll();
  // Run again now that edit_ exists, so the field gets its shade at once.
  UpdateTheme(true);
}

void FXInputBox::UpdateTheme(bool force) {
  FXMessageDialog::UpdateTheme(force);
  if (!edit_) return;
  // The edit sits on the interior surface: a shade apart so it reads as a field.
  const FXThemeManager* theme = FXThemeManager::Instance();
  const QColor interior = palette().color(QPalette::Base);
  QPalette colours = edit_->palette();
  // For example, a Base of 0x2B in a dark theme becomes 0x39, and 0xFB in a light theme is clamped
  // to 0xFF.
  colours.setColor(QPalette::Base, ChangeColorLight(interior, theme && theme->DarkTheme() ? 14 : 4));
  edit_->setPalette(colours);
}

QString FXInputBox::Value() const { return edit_->text(); }

std::optional<QString> FXInputBox::Ask(QWidget* parent, const QString& title, const QString& text, const QString& value) {
  if (nextAnswer) return *std::exchange(nextAnswer, std::nullopt);
  QPointer<FXInputBox> box(new FXInputBox(parent, title, text, value));
  const int result = box->exec();
  // The box may be deleted while exec runs, for example with its parent; the QPointer then reads
  // null and the call counts as cancelled.
  if (!box) return std::nullopt;
  std::optional<QString> answer;
  if (result == kOk) answer = box->Value();
  delete box.data();
  return answer;
}

void FXInputBox::SetNextAnswer(std::optional<QString> answer) { nextAnswer = std::move(answer); }
void FXInputBox::ClearNextAnswer() { nextAnswer.reset(); }
bool FXInputBox::HasNextAnswer() { return nextAnswer.has_value(); }

}  // namespace orvel::toolkit
