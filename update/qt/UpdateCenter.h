#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "update/StandardVersionCheckerUpdateUrl.h"
#include "update/UpdateWorker.h"

class QWidget;

namespace orvel::update {

// The desktop program's side of the update check: asks the update service on a worker thread,
// asks the user when a newer version exists, downloads the installer, verifies its digest and
// hands over to it. Every result arrives back on the thread that owns this object (the GUI
// thread), so neither the tray nor a window ever waits for the network.
class TUpdateCenter : public QObject {
  Q_OBJECT
public:
  using Toast = std::function<void(const QString& title, const QString& text)>;
  // Starts the downloaded installer, given with the digest it must have; returns normally or
  // throws (the program ends either way).
  using Launcher = std::function<void(const std::string& fileName, const std::string& sha256)>;

  // `toast` shows a desktop notification; `terminate` ends the program through its normal
  // shutdown. The checker is the process-wide one (CreateUpdateChecker).
  TUpdateCenter(std::unique_ptr<TStandardVersionCheckerUpdateUrl> checker, Toast toast,
                std::function<void()> terminate, QObject* parent = nullptr);
  ~TUpdateCenter() override;  // cancels and waits for a running check or download

  // Asks the service. `done(newer)` is called on this object's thread once the answer is in:
  // true when a newer version exists (whatever the user then answered), false after a failed
  // check or when the program is up to date. When newer, the question is asked first and a Yes
  // starts DownloadUpdate. Returns false without calling `done` while a check or download runs.
  bool CheckForUpdate(std::function<void(bool newer)> done = {});
  // Downloads the installer named by the last answer; on a verified download starts it with
  // "-ad" and ends the program.
  void DownloadUpdate();
  // The same for an answer the caller got itself (the Sync Center's own check).
  void Download(const std::string& url, const std::string& sha256);

  bool Busy() const { return worker_.Busy() || pending_; }
  const TStandardVersionCheckerUpdateUrl& Checker() const { return *checker_; }
  // Tests: replaces how the installer is started (default: StartInstaller, which checks the
  // digest again on a private copy, through pkexec when present).
  void SetLauncher(Launcher launcher) { launch_ = std::move(launcher); }
  // Tests: the parent window of the question (default none).
  void SetQuestionParent(QWidget* parent) { questionParent_ = parent; }

signals:
  // The share of the installer downloaded so far, 0 to 100.
  void DownloadProgress(int percent);
  void CheckFinished(bool newer);
  void DownloadFinished(bool verified);

private:
  void CheckDone(const std::string& failure, std::function<void(bool)> done);
  void DownloadDone(const TInstallerDownload& download, const std::string& url);

  std::unique_ptr<TStandardVersionCheckerUpdateUrl> checker_;
  Toast toast_;
  std::function<void()> terminate_;
  Launcher launch_;
  QWidget* questionParent_ = nullptr;
  bool pending_ = false;  // a finished job whose handler has not yet run on this thread
  TUpdateWorker worker_;  // last: ends its job before the rest goes
};

}  // namespace orvel::update
