// Checks for a newer version, downloads it and hands over to the installer, on the worker, as the
// desktop program does; then ends at once. Prints what happened on standard output. The starter
// is the one of this build, where the desktop program would find it beside itself.
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "update/InstallerLaunch.h"
#include "update/UpdateService.h"
#include "update/UpdateWorker.h"

int main() {
  using namespace orvel;
  auto checker = CreateUpdateChecker();
  TUpdateWorker worker;
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::string failure;
  const auto finish = [&] {
    const std::lock_guard<std::mutex> guard(lock);
    done = true;
    ended.notify_all();
  };
  const auto waitForJob = [&] {
    std::unique_lock<std::mutex> guard(lock);
    ended.wait(guard, [&] { return done; });
    done = false;
  };

  worker.StartCheck(*checker, [&](const std::string& why) {
    failure = why;
    finish();
  });
  waitForJob();
  if (!checker->NewerVersionAvailable()) {
    std::cout << "no update: " << failure << std::endl;
    return 2;
  }
  TInstallerDownload download;
  worker.StartDownload(checker->UpdateUrl(), checker->Sha256(), {}, [&](const TInstallerDownload& result) {
    download = result;
    finish();
  });
  waitForJob();
  if (download.Result != TInstallerDownload::TResult::Verified) {
    std::cout << "download failed: " << download.Failure << std::endl;
    return 3;
  }
  try {
    std::cout << "started "
              << StartInstaller(download.FileName, download.Sha256, FindElevationTool(), ORVEL_UPDATE_STARTER)
              << std::endl;
  } catch (const std::exception& error) {
    std::cout << "not started: " << error.what() << std::endl;
  }
  return 0;
}
