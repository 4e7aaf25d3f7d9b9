/*
 * Helpers shared by the shell tests. PrepareDataFolder starts an engine without its sync thread
 * only to store one rule and its settings in the data folder, then shuts that engine down, so the
 * program under test finds them when it starts. WaitUntil polls a condition while running the Qt
 * event loop. DataFolderLocked tries the program's own data-folder lock.
 */
#include "shell/tests/ShellFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "engine/service/Engine.h"
#include "engine/store/RuleStore.h"
#include "platform/SingleInstance.h"
#include "shell/OrvelSyncApp.h"
#include "testsupport/TempDir.h"

namespace orvel::shell::testing {

std::string PrepareDataFolder(const std::string& dataFolder, const std::filesystem::path& root,
                              bool requireConfirmation, bool successNotifications, TSyncTime schedule) {
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directories(root / "b");
  orvel::testing::WriteFile(root / "a/report.txt", "quarterly numbers\n");
  TEngineOptions options;
  options.Folders.LocalFolder = dataFolder;
  options.MoveLegacyData = false;
  options.StartSyncThread = false;
  TSyncEngine engine = StartEngine(options);
  // One-second checks keep the tests short.
  engine.Service->SetMilisecondSync(1000);
  engine.Service->SetSuccessNotifications(successNotifications);
  TSyncItem rule;
  rule.Name = "Reports";
  rule.SyncSchedule = schedule;
  rule.RepeatType = TRepeatEvery::Minutes;
  // A repeat of 0 minutes makes the rule due at every check.
  rule.RepeatEvery = 0;
  rule.RequireConfirmation = requireConfirmation;
  for (const char* folder : {"a/", "b/"}) {
    TSyncFolder location;
    location.Location = (root / folder).string();
    rule.Locations.push_back(location);
  }
  // The rule is both saved through the store and added to the service before the engine shuts
  // down.
  TRuleStore(*engine.Service).SaveRule(rule);
  engine.Service->AddRule(rule);
  ShutdownEngine(engine);
  return rule.Identifier;
}

bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // Gives up after 20000 ms. Each round processes events for up to 20 ms and then sleeps 10 ms.
    if (clock.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return true;
}

bool DataFolderLocked(const std::string& dataFolder) {
  platform::TSingleInstanceLock probe(TOrvelSyncApp::kDataFolderLockName, dataFolder,
                                      platform::TLockPlace::GivenFolder);
  // Failing to take the lock means another holder has it.
  return !probe.TryAcquire();
}

}  // namespace orvel::shell::testing
