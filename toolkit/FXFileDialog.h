#pragma once

#include <QString>

class QWidget;

namespace orvel::toolkit {

// File and folder choosers. Every call goes through here, so tests can answer the next one
// without a window: SetNextFileName / SetNextDirectory make the next matching call return that
// text at once (an empty text: as if cancelled).
class FXFileDialog {
public:
  // Empty when cancelled.
  static QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& start);
  static QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
  static QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter);

  static void SetNextDirectory(const QString& folder);
  static void SetNextFileName(const QString& file);
  static void ClearNextAnswers();
};

}  // namespace orvel::toolkit
