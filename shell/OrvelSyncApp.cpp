#include "shell/OrvelSyncApp.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/service/SyncTimer.h"
#include "platform/SingleInstance.h"
#include "shell/AppTrayIcon.h"
#include "shell/EngineController.h"
#include "shell/EngineMonitor.h"
#include "shell/GeneralSettings.h"
#include "update/UpdateService.h"
#include "update/qt/UpdateCenter.h"
#include "windows/location/FormLocation.h"
#include "windows/ruleeditor/FormEditRule.h"
#include "windows/synccenter/RuleDialogs.h"
#include "windows/wizard/FormNewDialog.h"
#include "shell/InstanceChannel.h"
#include "toolkit/FXMessageDialog.h"
#include "toolkit/FXThemeManager.h"
#include "util/Paths.h"
#include "windows/common/ClassProcedureContainer.h"
#include "windows/common/FormStore.h"

namespace orvel::shell {

TOrvelSyncApp::TOrvelSyncApp(TShellOptions options, std::unique_ptr<TInstanceChannel> instance)
    : options_(std::move(options)), instance_(std::move(instance)) {}

TOrvelSyncApp::~TOrvelSyncApp() { Shutdown(); }

QString TOrvelSyncApp::NoTrayNotice() {
  return "This desktop has no notification area (system tray), so Orvel Sync cannot show its icon there and "
         "opened the Sync Center instead.\r\rClosing this window keeps Orvel Sync running and syncing in the "
         "background. Start Orvel Sync again to open the Sync Center. On GNOME, an extension for tray icons "
         "(AppIndicator support) brings the icon back.";
}

void TOrvelSyncApp::LockDataFolder() {
  dataLock_ = std::make_unique<platform::TSingleInstanceLock>(kDataFolderLockName, dataFolder_,
                                                              platform::TLockPlace::GivenFolder);
  // A command-line run holds it for a short while; a background service for good.
  const auto deadline = std::chrono::steady_clock::now() + options_.DataLockWait;
  while (!dataLock_->TryAcquire()) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw TStartError("The data folder " + dataFolder_ +
                        " is in use by another Orvel Sync process (orvelsync-cli, perhaps running as a "
                        "background service). Stop it, then start Orvel Sync again.");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!dataLock_->Held()) std::fprintf(stderr, "OrvelSync: %s\n", dataLock_->Error().c_str());
}

void TOrvelSyncApp::Start() {
  if (started_) return;
  started_ = true;
  try {
    dataFolder_ = options_.DataFolder.empty() ? GetUserAppDataFolder("Sync Service", 1, true)
                                              : IncludeTrailingPathDelimiter(options_.DataFolder);
    // The lock file lives inside, and the lock comes before the engine that would make it.
    std::filesystem::create_directories(dataFolder_);
  } catch (const std::exception& error) {
    throw TStartError(std::string("The data folder cannot be made: ") + error.what());
  }
  LockDataFolder();

  // The engine, and from here on syncing in the background.
  TEngineOptions engineOptions;
  if (!options_.DataFolder.empty()) engineOptions.Folders.LocalFolder = dataFolder_;
  engineOptions.MoveLegacyData = options_.MoveLegacyData;
  try {
    engine_ = StartEngine(engineOptions);
  } catch (const std::exception& error) {
    throw TStartError(std::string("The sync engine cannot start: ") + error.what());
  }

  // Toolkit and window helpers.
  if (!toolkit::FXThemeManager::Instance()) theme_ = std::make_unique<toolkit::FXThemeManager>();
  windows::ClassProcedures();

  // Shell: tray images, icon and its monitor, menu, general settings, the update check.
  store_ = std::make_unique<windows::TFormStore>();
  monitor_ = std::make_unique<TEngineMonitor>(*engine_.Service);
  controller_ = std::make_unique<TEngineController>(*engine_.Service, *engine_.Timer, monitor_.get());
  tray_ = std::make_unique<TAppTrayIcon>(*store_, *monitor_, *controller_);
  connect(tray_.get(), &TAppTrayIcon::ExitRequested, this, &TOrvelSyncApp::Quit);
  monitor_->Start();
  settings_ = std::make_unique<TGeneralSettings>(dataFolder_);
  updates_ = std::make_unique<update::TUpdateCenter>(
      CreateUpdateChecker(), [tray = tray_.get()](const QString& title, const QString& text) {
        tray->PresentNotification(title, text);
      },
      [this] { Quit(); });
  connect(updates_.get(), &update::TUpdateCenter::DownloadProgress, tray_.get(), [tray = tray_.get()](int percent) {
    tray->setToolTip(QString("Velmor Sync - Downloading update %1 %").arg(percent));
  });
  // The answer arrives later on this thread; the tray is up meanwhile.
  if (settings_->CheckUpdate) updates_->CheckForUpdate();
  ConnectRuleDialogs();

  QApplication::setQuitOnLastWindowClosed(false);
  placeholder_ = std::make_unique<QWidget>();
  placeholder_->setWindowTitle("Orvel Sync");
  tray_->SetPlaceholderForm(placeholder_.get());

  if (instance_) {
    instance_->Listen();
    connect(instance_.get(), &TInstanceChannel::ShowRequested, tray_.get(), &TAppTrayIcon::ShowUIForm);
  }

  trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
  if (options_.ShowUI || !trayAvailable_) tray_->ShowUIForm();
  if (!trayAvailable_) ShowNotice();
}

// The windows the Sync Center opens: the wizard and the editor hand their rule to the engine
// themselves (one operation each), so the Sync Center has nothing left to add or replace.
void TOrvelSyncApp::ConnectRuleDialogs() {
  TSyncService& service = *engine_.Service;
  windows::TRuleDialogs& dialogs = windows::RuleDialogs();
  dialogs.NewRule = [&service](QWidget* parent) -> std::optional<TSyncItem> {
    windows::NewRuleWizard(parent, service);
    return std::nullopt;
  };
  dialogs.EditRule = [&service](QWidget* parent, TSyncItem& rule) {
    const TServiceSnapshot snapshot = service.Snapshot();
    for (std::size_t index = 0; index < snapshot.Rules.size(); ++index)
      if (snapshot.Rules[index].Identifier == rule.Identifier) {
        windows::EditRule(parent, service, static_cast<int>(index));
        break;
      }
    return false;
  };
  dialogs.ViewLocations = [](QWidget* parent, const TSyncItem& rule) { windows::ShowLocations(parent, rule); };
  dialogs.DownloadUpdate = [updates = updates_.get()](const std::string& url, const std::string& sha256) {
    updates->Download(url, sha256);
  };
  dialogs.CheckUpdateAtStartup = &settings_->CheckUpdate;
}

void TOrvelSyncApp::ShowNotice() {
  notice_ = NoTrayNotice();
  std::fprintf(stderr, "OrvelSync: no notification area on this desktop; the Sync Center stays open instead\n");
  auto* dialog = new toolkit::FXMessageDialog(tray_->FormHome(), toolkit::FXMessageIcon::Information,
                                              "No notification area", notice_, {{"OK", std::nullopt, true}});
  dialog->SetCancelButton(0);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

int TOrvelSyncApp::Run() { return QApplication::exec(); }

void TOrvelSyncApp::Quit() { QCoreApplication::exit(0); }

void TOrvelSyncApp::Shutdown() {
  if (!started_ || shutDown_) return;
  shutDown_ = true;
  // 1. Windows, and the hooks into what goes next.
  if (tray_) delete tray_->FormHome();
  windows::RuleDialogs() = {};
  // 2. General settings (written as they go).
  settings_.reset();
  updates_.reset();  // ends a check or download still running
  // 3. Theme manager.
  theme_.reset();
  // 4. Engine: the watcher stops first, as it reads the service.
  if (monitor_) monitor_->Stop();
  if (engine_.Service) {
    try {
      ShutdownEngine(engine_);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "OrvelSync: the settings or rules could not be saved: %s\n", error.what());
    }
  }
  // 5. Locks.
  instance_.reset();
  dataLock_.reset();
  // 6. Tray icon, windows, and the engine objects they referred to.
  tray_.reset();
  placeholder_.reset();
  controller_.reset();
  monitor_.reset();
  store_.reset();
  engine_.Timer.reset();
  engine_.Service.reset();
}

}  // namespace orvel::shell
