#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "toolkit/FXMessageDialog.h"

class QWidget;

namespace orvel::toolkit {

enum class FXStandardButton { Ok, Cancel, Yes, No };

// The modal results dialogs return, as the windows test for them.
namespace FXModalResult {
constexpr int None = 0;
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
}  // namespace FXModalResult

// Modal message dialogs. Every call goes through here, so tests can answer the next one without
// a window: SetNextAnswer(value) makes the next Show or Custom return `value` at once (a modal
// result for Show, a button position for Custom), and records what it was asked.
class FXMessageBox {
public:
  // A dialog with standard buttons (shown in the order given); returns the modal result of the
  // button pressed. Esc or closing the window gives Cancel when offered, else No, else the
  // result of the last button.
  static int Show(QWidget* parent, FXMessageIcon icon, const QString& title, const QString& text,
                  const QList<FXStandardButton>& buttons);
  // A dialog with buttons of its own; returns the position of the button pressed, or
  // `cancelPosition` for Esc and closing the window.
  static int Custom(QWidget* parent, FXMessageIcon icon, const QString& title, const QString& text,
                    const QList<FXDialogButton>& buttons, int cancelPosition = 0);

  // The dialog Show would run, not yet shown (for pictures of it).
  static std::unique_ptr<FXMessageDialog> Create(QWidget* parent, FXMessageIcon icon, const QString& title,
                                                 const QString& text, const QList<FXStandardButton>& buttons);
  static int ModalResult(FXStandardButton button);
  static QString Caption(FXStandardButton button);

  // Test hook.
  struct Question {
    QString title;
    QString text;
  };
  static void SetNextAnswer(int answer);
  static void ClearNextAnswer();
  static bool HasNextAnswer();
  // The dialog the hook answered last.
  static std::optional<Question> LastAnswered();
};

}  // namespace orvel::toolkit
