#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/service/Engine.h"

class QWidget;

namespace orvel::platform {
class TSingleInstanceLock;
}
namespace orvel::toolkit {
class FXThemeManager;
}
namespace orvel::windows {
class TFormStore;
}

namespace orvel::update {
class TUpdateCenter;
}

namespace orvel::shell {

class TAppTrayIcon;
class TEngineController;
class TEngineMonitor;
class TGeneralSettings;
class TInstanceChannel;

struct TShellOptions {
  bool ShowUI = false;         // the switch "ui": open the Sync Center at start
  std::string DataFolder;      // empty: the user's standard data folder
  bool MoveLegacyData = true;  // bring an older version's data folder in
  // How long to wait for the data folder's lock while a command-line run holds it.
  std::chrono::milliseconds DataLockWait{5000};
};

// Why the program cannot start; shown to the user, then the program ends with exit code 1.
struct TStartError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The running desktop program: brings the engine, the toolkit and the shell up in order, runs
// the event loop, and takes them down in the reverse order. The single-instance test has
// already passed when this object is made (`instance` is the first one).
class TOrvelSyncApp : public QObject {
  Q_OBJECT
public:
  // Every process that changes the data folder holds this lock in it (the command line too).
  static constexpr const char* kDataFolderLockName = ".orvelsync";

  TOrvelSyncApp(TShellOptions options, std::unique_ptr<TInstanceChannel> instance);
  ~TOrvelSyncApp() override;  // Shutdown when it has not run

  // Start-up: data folder lock, engine (with its sync thread), theme manager, tray images, tray
  // icon and monitor, menu, general settings, placeholder window; then the Sync Center when
  // asked for or when the desktop has no notification area. Throws TStartError.
  void Start();
  // The event loop, until "Exit" (or Quit). Returns its exit code.
  int Run();
  // Ends the event loop as "Exit" does after its questions.
  void Quit();
  // Shutdown: Sync Center, settings.ini, theme manager, engine (pending confirmation cancelled,
  // sync thread ended, configuration and rules written), locks, tray icon. Runs once.
  void Shutdown();

  const std::string& DataFolder() const { return dataFolder_; }
  bool TrayAvailable() const { return trayAvailable_; }
  // Why the Sync Center opened by itself (no notification area); empty otherwise.
  const QString& Notice() const { return notice_; }

  TSyncEngine& Engine() { return engine_; }
  TEngineMonitor& Monitor() const { return *monitor_; }
  TEngineController& Controller() const { return *controller_; }
  TAppTrayIcon& TrayIcon() const { return *tray_; }
  TGeneralSettings& GeneralSettings() const { return *settings_; }
  update::TUpdateCenter& UpdateCenter() const { return *updates_; }
  QWidget* PlaceholderForm() const { return placeholder_.get(); }

  static QString NoTrayNotice();

private:
  void LockDataFolder();
  void ShowNotice();
  void ConnectRuleDialogs();

  TShellOptions options_;
  std::string dataFolder_;
  std::unique_ptr<TInstanceChannel> instance_;
  std::unique_ptr<platform::TSingleInstanceLock> dataLock_;
  TSyncEngine engine_;
  std::unique_ptr<toolkit::FXThemeManager> theme_;
  std::unique_ptr<windows::TFormStore> store_;
  std::unique_ptr<TEngineMonitor> monitor_;
  std::unique_ptr<TEngineController> controller_;
  std::unique_ptr<TAppTrayIcon> tray_;
  std::unique_ptr<TGeneralSettings> settings_;
  std::unique_ptr<update::TUpdateCenter> updates_;
  std::unique_ptr<QWidget> placeholder_;
  bool trayAvailable_ = false;
  QString notice_;
  bool started_ = false;
  bool shutDown_ = false;
};

}  // namespace orvel::shell
