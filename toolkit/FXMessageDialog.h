#pragma once

#include <QDialog>
#include <QList>
#include <optional>

#include "toolkit/FXThemeClient.h"
#include "toolkit/IconFont.h"

class QLabel;
class QVBoxLayout;

namespace orvel::toolkit {

class FXButton;
class FXGlyphLabel;

enum class FXMessageIcon { None, Error, Warning, Information, Question };

struct FXDialogButton {
  QString text;
  std::optional<Glyph> glyph;
  bool accent = false;
};

// The toolkit's modal message dialog: an optional icon, a title, a text and a row of buttons at
// the bottom right. exec() returns the position of the button pressed; closing the window or
// Esc gives the position of the cancel button (see SetCancelButton), else -1.
// Texts show a carriage return as a line break and "&&" as "&".
class FXMessageDialog : public QDialog, public FXThemeClient {
  Q_OBJECT
public:
  FXMessageDialog(QWidget* parent, FXMessageIcon icon, const QString& title, const QString& text,
                  const QList<FXDialogButton>& buttons);

  void SetDefaultButton(int position);
  void SetCancelButton(int position) { cancelPosition_ = position; }
  FXButton* Button(int position) const { return buttons_.value(position); }
  int ButtonCount() const { return static_cast<int>(buttons_.size()); }

  void UpdateTheme(bool force) override;
  void reject() override;

  // The text as a label shows it.
  static QString DisplayText(const QString& text);

protected:
  // The column of title and text, for dialogs that add controls below the text.
  QVBoxLayout* TextColumn() const { return textColumn_; }

private:
  FXMessageIcon icon_;
  FXGlyphLabel* iconLabel_ = nullptr;
  QWidget* content_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* text_ = nullptr;
  QVBoxLayout* textColumn_ = nullptr;
  QList<FXButton*> buttons_;
  int cancelPosition_ = -1;
};

}  // namespace orvel::toolkit
