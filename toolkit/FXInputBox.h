#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "toolkit/FXThemeClient.h"

class QLabel;
class QLineEdit;

namespace orvel::toolkit {

// The toolkit's modal input box: a title, a text and one edit line, with OK and Cancel.
class FXInputBox : public QDialog, public FXThemeClient {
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
  QLabel* title_;
  QLineEdit* edit_;
};

}  // namespace orvel::toolkit
