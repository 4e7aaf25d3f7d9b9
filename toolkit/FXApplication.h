#pragma once

#include <QApplication>

namespace orvel::toolkit {

// The application object of both programs: an error that escapes an event handler ends in the
// theme manager's application error dialog (or, without a theme manager or with its handling
// off, in a plain message box) and the program goes on.
class FXApplication : public QApplication {
  Q_OBJECT
public:
  FXApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an escaped error the way notify does.
  static void ReportError(const QString& text);
};

}  // namespace orvel::toolkit
