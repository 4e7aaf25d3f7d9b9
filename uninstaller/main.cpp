// OrvelUninstaller: removes the installed Orvel Sync. A window program that also runs silently
// from a terminal; a silent run never opens a window and needs no display.
#include "localization/AppLocalizations.h"
#include "uninstaller/UninstallerRun.h"
#include "uninstaller/qt/Uninstaller.h"
#include "uninstaller/qt/UninstallerStyle.h"
#include "util/CommandLine.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvel;
  const std::vector<std::string> arguments(argv, argv + argc);
  // The elevated run is silent whatever it was asked: no window is ever shown as root.
  const bool windowsPossible = !HasSwitch(arguments, "silent") && !IsElevatedRun(arguments) && DisplayAvailable();

  std::unique_ptr<QApplication> application;
  TUninstaller* window = nullptr;
  const auto ensureApplication = [&] {
    if (application) return;
    application = std::make_unique<QApplication>(argc, argv);
    ApplyUninstallerStyle(*application, SystemPrefersDark());
  };

  TRunEnvironment environment = DefaultEnvironment(arguments);
  environment.Exit = [&](int code) {
    std::fflush(nullptr);
    // With Qt up, its objects are left to the system rather than torn down half-way.
    if (application) std::_Exit(code);
    std::exit(code);
  };
  if (windowsPossible) {
    environment.ShowMessage = [&](const std::string& title, const std::string& text) {
      ensureApplication();
      QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text),
                      QMessageBox::NoButton, window && window->isVisible() ? window : nullptr);
      box.addButton(QString::fromStdString(AppString("ok", "DIALOGS")), QMessageBox::AcceptRole);
      box.exec();
    };
  }
  TUninstallerRun run(std::move(environment));

  std::vector<TLanguageISO639> languages;
  try {
    languages = InitAppLanguage(SwitchValue(arguments, "language"));
    run.Startup();
  } catch (const std::exception& error) {
    run.FatalError(error.what(), 1);
  }

  if (!windowsPossible) run.FatalError("No display is available for the window; use -silent to uninstall without one.", 1);
  ensureApplication();
  TUninstaller uninstaller(run, languages);
  window = &uninstaller;
  uninstaller.show();
  application->exec();
  window = nullptr;
  return run.ExitCode;
}
