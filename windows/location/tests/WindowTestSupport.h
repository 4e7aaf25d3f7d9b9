#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#include "engine/service/SyncService.h"
#include "engine/tests/ftp/FtpServer.h"
#include "testsupport/TempDir.h"
#include "toolkit/FXInputBox.h"
#include "toolkit/FXMessageBox.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::testing {

// Lets the window's events run until `condition` holds; false after `ms` without it.
inline bool WaitUntil(const std::function<bool()>& condition, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Runs `then` once `condition` holds, from a timer: unlike WaitUntil it never stacks a loop on
// top of the window's own (a window waiting for a worker thread returns only when that unwinds).
inline void WhenReady(std::function<bool()> condition, std::function<void()> then, int ms = 20000) {
  auto* timer = new QTimer(qApp);
  QElapsedTimer clock;
  clock.start();
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, clock, condition = std::move(condition), then = std::move(then), ms] {
    const bool ready = condition();
    if (!ready && clock.elapsed() < ms) return;
    timer->stop();
    timer->deleteLater();
    if (ready)
      then();
    else
      ADD_FAILURE() << "the window never got ready";
  });
  timer->start();
}

// A real engine in a throwaway data folder, the theme, and no answers left over in the dialog hooks.
class WindowFixture : public ::testing::Test {
protected:
  WindowFixture() : service(std::make_unique<TSyncService>(TSyncService::Folders{(dir / "data").string(), (dir / "cache").string()})) {
    toolkit::FXMessageBox::ClearNextAnswer();
    toolkit::FXInputBox::ClearNextAnswer();
  }

  std::string Folder(const std::string& name) const {
    std::filesystem::create_directories(dir / name);
    return (dir / name).string() + "/";
  }

  // The first FTP server kind this machine can run; skips the test when none can.
  std::unique_ptr<FtpServer> StartFtp() {
    for (auto kind : {FtpServer::Kind::PureFtpd, FtpServer::Kind::NoRename})
      if (FtpServer::Unavailable(kind).empty()) return std::make_unique<FtpServer>(kind);
    return nullptr;
  }

  TempDir dir;
  toolkit::FXThemeManager theme;
  std::unique_ptr<TSyncService> service;
};

}  // namespace orvel::testing
