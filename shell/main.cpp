// OrvelSync: the desktop program. Lives in the notification area; "-ui" opens the Sync Center.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/SingleInstance.h"
#include "shell/InstanceChannel.h"
#include "shell/OrvelSyncApp.h"
#include "shell/TerminationSignals.h"
#include "toolkit/FXApplication.h"
#include "util/CommandLine.h"
#include "windows/common/FormStore.h"
#include "windows/common/UIUtilities.h"

namespace {

// True only when the variable is set and is not an empty string.
bool NonEmpty(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// A platform chosen by hand (offscreen, xcb, wayland) counts as a display.
bool HasDisplay() { return NonEmpty("QT_QPA_PLATFORM") || NonEmpty("DISPLAY") || NonEmpty("WAYLAND_DISPLAY"); }

}  // namespace

int main(int argc, char** argv) {
  using namespace orvel;
  const std::vector<std::string> arguments(argv, argv + argc);
  // This check runs before any Qt application exists. Without a display the program prints the
  // command-line hint and exits with 1.
  if (!HasDisplay()) {
    std::fputs("OrvelSync: no display found; to sync without a desktop, run \"orvelsync-cli serve\" instead\n",
               stderr);
    return 1;
  }

  // Before anything starts: a second instance only passes "ui" on, and writes nothing.
  const std::string identifier = platform::InstanceIdentifier(platform::ExecutablePath());
  auto instance = std::make_unique<shell::TInstanceChannel>(identifier);
  const bool showUI = HasSwitch(arguments, "ui");
  // A second instance never builds the desktop application. Only when "ui" is given does it make a
  // non-GUI QCoreApplication to pass the request on. It exits with 0 either way.
  if (!instance->TryBecomeFirst()) {
    if (showUI) {
      QCoreApplication core(argc, argv);
      shell::TInstanceChannel::AskToShow(identifier);
    }
    return 0;
  }

  toolkit::FXApplication application(argc, argv);
  QApplication::setApplicationName("Orvel Sync");
  QApplication::setDesktopFileName("orvelsync");
  QApplication::setWindowIcon(windows::TFormStore::ApplicationIcon());

  shell::TShellOptions options;
  options.ShowUI = showUI;
  shell::TOrvelSyncApp app(options, std::move(instance));
  // Only TStartError is caught. Its text goes to stderr and to a dialog, and the program exits
  // with 1.
  try {
    app.Start();
  } catch (const shell::TStartError& error) {
    std::fprintf(stderr, "OrvelSync: %s\n", error.what());
    windows::ErrorDialog("Orvel Sync cannot start", QString::fromStdString(error.what()));
    return 1;
  }
  // The handlers are installed only after Start succeeds, so a signal during start-up still has
  // its default effect.
  shell::TTerminationSignals termination;
  QObject::connect(&termination, &shell::TTerminationSignals::Terminate, &app, &shell::TOrvelSyncApp::Quit);
  // The exit code from Run is discarded and main returns 0. Shutdown runs here, before the local
  // objects are destroyed.
  app.Run();
  app.Shutdown();
  return 0;
}
