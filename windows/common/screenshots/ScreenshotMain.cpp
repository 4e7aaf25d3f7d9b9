// orvel_screenshots DIR: renders every registered window and dialog in the light and the dark
// theme into DIR/<name>-light.png and DIR/<name>-dark.png.
#include <QDir>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>

#include "toolkit/FXApplication.h"
#include "toolkit/FXThemeManager.h"
#include "windows/common/screenshots/Screenshots.h"

namespace {

// The offscreen platform warns about every window it sizes; nothing to act on here.
QtMessageHandler standard = nullptr;

// Drops only messages that contain "propagateSizeHints"; every other message goes on to the
// handler that was installed before, if there was one.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("propagateSizeHints")) return;
  if (standard) standard(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  // The handler goes in before the application object exists, so warnings raised while the
  // platform starts up already pass through the filter; the previous handler is kept in standard.
  standard = qInstallMessageHandler(QuietHandler);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // Offscreen is used only when QT_QPA_PLATFORM is unset or empty, so a caller can still choose a
  // real display; it has to be set before the application object reads the platform.
  if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  orvel::toolkit::FXApplication application(argc, argv);
  QTextStream err(stderr);
  if (argc != 2) {
    err << "usage: orvel_screenshots DIR\n";
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(folder.path())) {
    err << "cannot create " << folder.path() << "\n";
    return 1;
  }
  orvel::toolkit::FXThemeManager theme;
  std::vector<orvel::screenshots::Shot> shots = orvel::screenshots::All();
  // Registrations come from static initialisers in several sources, whose order the language
  // leaves open; sorting by name keeps the output order the same from run to run.
  std::sort(shots.begin(), shots.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  int failures = 0;
  QTextStream out(stdout);
  // The whole light pass runs before the dark one, and each shot is made again after the switch,
  // because make draws with the theme in force.
  for (const auto& [mode, suffix] : {std::pair{orvel::toolkit::FXDarkSetting::ForceLight, "light"},
                                     std::pair{orvel::toolkit::FXDarkSetting::ForceDark, "dark"}}) {
    theme.SetDarkThemeMode(mode);
    for (const auto& shot : shots) {
      const QString file = folder.filePath(QString("%1-%2.png").arg(shot.name, suffix));
      const QImage image = shot.make();
      // A null image and a failed save both count as failures, and the loop goes on; any failure
      // at all makes the exit code 1.
      if (image.isNull() || !image.save(file)) {
        err << "could not render " << file << "\n";
        ++failures;
        continue;
      }
      out << file << "\n";
    }
  }
  return failures ? 1 : 0;
}
