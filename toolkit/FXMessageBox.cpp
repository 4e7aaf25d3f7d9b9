/*
 * Runs the toolkit's modal message dialogs and turns the pressed button into a result. Show builds
 * the dialog through Create, runs it with RunModal, and maps the returned position back to a modal
 * result. Custom returns the position unchanged. Both first ask TakeNextAnswer, so a pending test
 * answer skips the window entirely. The pending answer and the last question are file-wide state
 * shared by every call.
 */
#include "toolkit/FXMessageBox.h"

#include <QPointer>
#include <QWidget>

namespace orvel::toolkit {

namespace {

// One-shot: TakeNextAnswer clears it, so it answers only the next dialog.
std::optional<int> nextAnswer;
std::optional<FXMessageBox::Question> lastAnswered;

std::optional<int> TakeNextAnswer(const QString& title, const QString& text) {
  if (!nextAnswer) return std::nullopt;
  const int answer = *nextAnswer;
  nextAnswer.reset();
  // Recorded only for hooked answers; a dialog that really runs leaves the last question as it
  // was.
  lastAnswered = FXMessageBox::Question{title, text};
  return answer;
}

// Runs the dialog and frees it. Its parent may go while the local event loop runs, and takes
// the dialog with it; then there is no answer.
int RunModal(std::unique_ptr<FXMessageDialog> owned) {
  // A QPointer becomes null once the dialog is deleted, as with its parent during exec(), so the
  // delete below never frees it twice.
  QPointer<FXMessageDialog> dialog(owned.release());
  const int result = dialog->exec();
  if (!dialog) return -1;
  delete dialog.data();
  return result;
}

}  // namespace

int FXMessageBox::ModalResult(FXStandardButton button) {
  switch (button) {
    case FXStandardButton::Ok: return FXModalResult::Ok;
    case FXStandardButton::Cancel: return FXModalResult::Cancel;
    case FXStandardButton::Yes: return FXModalResult::Yes;
    case FXStandardButton::No: return FXModalResult::No;
  }
  return FXModalResult::None;
}

QString FXMessageBox::Caption(FXStandardButton button) {
  switch (button) {
    case FXStandardButton::Ok: return "OK";
    case FXStandardButton::Cancel: return "Cancel";
    case FXStandardButton::Yes: return "Yes";
    case FXStandardButton::No: return "No";
  }
  return {};
}

std::unique_ptr<FXMessageDialog> FXMessageBox::Create(QWidget* parent, FXMessageIcon icon, const QString& title,
                                                      const QString& text, const QList<FXStandardButton>& buttons) {
  QList<FXDialogButton> choices;
  // Esc position: the last Cancel, else the first No, else the last button. For {Yes, No} that is
  // 1, for {Ok} it is 0, and for no buttons it is -1.
  int cancel = -1;
  for (int position = 0; position < buttons.size(); ++position) {
    const FXStandardButton button = buttons[position];
    // The affirmative button leads; the others are plain.
    choices.append({Caption(button), std::nullopt, position == 0 && (button == FXStandardButton::Ok || button == FXStandardButton::Yes)});
    if (button == FXStandardButton::Cancel) cancel = position;
  }
  if (cancel < 0) cancel = static_cast<int>(buttons.indexOf(FXStandardButton::No));
  if (cancel < 0) cancel = static_cast<int>(buttons.size()) - 1;
  auto dialog = std::make_unique<FXMessageDialog>(parent, icon, title, text, choices);
  dialog->SetCancelButton(cancel);
  return dialog;
}

int FXMessageBox::Show(QWidget* parent, FXMessageIcon icon, const QString& title, const QString& text,
                       const QList<FXStandardButton>& buttons) {
  if (const auto answer = TakeNextAnswer(title, text)) return *answer;
  const int position = RunModal(Create(parent, icon, title, text, buttons));
  // A -1 from RunModal (dialog gone) or a position past the list gives None.
  if (position < 0 || position >= buttons.size()) return FXModalResult::None;
  return ModalResult(buttons[position]);
}

int FXMessageBox::Custom(QWidget* parent, FXMessageIcon icon, const QString& title, const QString& text,
                         const QList<FXDialogButton>& buttons, int cancelPosition) {
  if (const auto answer = TakeNextAnswer(title, text)) return *answer;
  auto dialog = std::make_unique<FXMessageDialog>(parent, icon, title, text, buttons);
  dialog->SetCancelButton(cancelPosition);
  return RunModal(std::move(dialog));
}

void FXMessageBox::SetNextAnswer(int answer) { nextAnswer = answer; }
void FXMessageBox::ClearNextAnswer() { nextAnswer.reset(); }
bool FXMessageBox::HasNextAnswer() { return nextAnswer.has_value(); }
std::optional<FXMessageBox::Question> FXMessageBox::LastAnswered() { return lastAnswered; }

}  // namespace orvel::toolkit
