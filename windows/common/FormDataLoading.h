#pragma once

#include <QDialog>

#include "toolkit/FXThemeClient.h"

class QLabel;
class QProgressBar;

namespace orvel::toolkit {
class FXButton;
class FXGlyphLabel;
}  // namespace orvel::toolkit

namespace orvel::windows {

// "Please Wait": shown while a rule's files are written, without blocking the caller.
class TFormDataLoading : public QDialog, public toolkit::FXThemeClient {
  Q_OBJECT
public:
  explicit TFormDataLoading(QWidget* mainWindow = nullptr);

  // Shows the window (not modal), centred on the main window.
  void SetupForm();
  void CloseForm();
  // Hides the window; the "Background" button is deliberately left unbound.
  void Button_BackgroundClick();

  void UpdateTheme(bool force) override;

  toolkit::FXButton* BackgroundButton() const { return background_; }

private:
  toolkit::FXGlyphLabel* glyph_;
  QLabel* title_;
  QLabel* text_;
  QProgressBar* progress_;
  toolkit::FXButton* background_;
};

}  // namespace orvel::windows
