#pragma once

#include <QString>
#include <optional>

#include "toolkit/FXMessageDialog.h"

class QLineEdit;

namespace orvel::toolkit {

// The toolkit's modal input box: the message dialog's title and text with one edit line below,
// and OK and Cancel.
class FXInputBox : public FXMessageDialog {
  Q_OBJECT
public:
  FXInputBox(QWidget* parent, const QString& title, const QString& text, const QString& value);

  QString Value() const;
  QLineEdit* Edit() const { return edit_; }
  void UpdateTheme(bool force) override;

  // Runs the box modally: the new text when confirmed, none when cancelled.
  static std::optional<QString> Ask(QWidget* parent, const QString& title, const QString& text, const QString& value);

  // Test hook: the next Ask returns this without a window (none: as if cancelled).
  static void SetNextAnswer(std::optional<QString> answer);
  static void ClearNextAnswer();
  static bool HasNextAnswer();

private:
  QLineEdit* edit_ = nullptr;
};

}  // namespace orvel::toolkit
