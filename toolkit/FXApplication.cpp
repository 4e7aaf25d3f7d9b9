/*
 * Delivers every event inside a try block, so that a C++ exception thrown by a handler is reported
 * to the user instead of ending the program; the constructor also sets the Fusion style.
 */
#include "toolkit/FXApplication.h"

#include <QMessageBox>
#include <exception>

#include "toolkit/FXThemeManager.h"

namespace orvel::toolkit {

FXApplication::FXApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // One look on every desktop; the theme manager supplies its colours.
  setStyle("Fusion");
}

bool FXApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ReportError(QString::fromUtf8(error.what()));
  } catch (...) {
    ReportError("Unknown error");
  }
  // After an error, the event counts as not handled.
  return false;
}

void FXApplication::ReportError(const QString& text) {
  FXThemeManager* theme = FXThemeManager::Instance();
  if (theme && theme->HandleApplicationExceptions()) {
    theme->ShowException(text);
    return;
  }
  QMessageBox::critical(nullptr, applicationName(), text);
}

}  // namespace orvel::toolkit
