#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace orvel::toolkit {
class FXGlyphLabel;
}

namespace orvel::windows {

// Step 0: the rule's name (with an error icon while it is empty) and description. Enter in
// either edit asks for the next step.
class TWizardDetailsStep : public QWidget {
  Q_OBJECT
public:
  explicit TWizardDetailsStep(QWidget* parent = nullptr);

  QLineEdit* NameEdit() const { return name_; }
  QPlainTextEdit* DescriptionEdit() const { return description_; }
  toolkit::FXGlyphLabel* ErrorIcon() const { return error_; }
  void ShowError(bool visible);

signals:
  void NextRequested();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QLineEdit* name_;
  QPlainTextEdit* description_;
  toolkit::FXGlyphLabel* error_;
};

}  // namespace orvel::windows
