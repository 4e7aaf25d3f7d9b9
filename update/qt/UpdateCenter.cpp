/*
 * Drives the update flow on the GUI thread. CheckForUpdate hands the checker to the worker, whose
 * completion posts CheckDone back to this object. CheckDone may ask the user and call Download,
 * whose completion posts DownloadDone, which launches the installer and ends the program. pending_
 * covers the gap between the worker finishing and the posted handler running, so Busy stays true
 * throughout. Each post holds a QPointer, so a post that runs after this object is gone does
 * nothing.
 */
#include "update/qt/UpdateCenter.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>

#include "update/InstallerLaunch.h"
#include "update/UpdateTexts.h"
#include "windows/common/UIUtilities.h"

namespace orvel::update {

namespace {

// Converts a UTF-8 view to QString using its size, so no terminating zero is needed.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

TUpdateCenter::TUpdateCenter(std::unique_ptr<TStandardVersionCheckerUpdateUrl> checker, Toast toast,
                             std::function<void()> terminate, QObject* parent)
    : QObject(parent), checker_(std::move(checker)), toast_(std::move(toast)), terminate_(std::move(terminate)),
      launch_([](const std::string& fileName, const std::string& sha256) { StartInstaller(fileName, sha256); }) {}

TUpdateCenter::~TUpdateCenter() {
  // Cancel, then Wait, so no worker thread or handler still uses checker_ or this object once the
  // members are destroyed.
  worker_.Cancel();
  worker_.Wait();
}

bool TUpdateCenter::CheckForUpdate(std::function<void(bool newer)> done) {
  if (Busy()) return false;
  // Set before the job starts, so Busy stays true until CheckDone runs, even after the worker
  // thread has finished.
  pending_ = true;
  QPointer<TUpdateCenter> self(this);
  worker_.StartCheck(*checker_, [self, done = std::move(done)](const std::string& failure) mutable {
    // Worker thread: only post. The object may be gone by the time the post runs.
    QMetaObject::invokeMethod(
        self.data(), [self, failure, done = std::move(done)]() mutable {
          if (self) self->CheckDone(failure, std::move(done));
        },
        Qt::QueuedConnection);
  });
  return true;
}

void TUpdateCenter::CheckDone(const std::string& failure, std::function<void(bool)> done) {
  pending_ = false;
  // A failed check is simply "no newer version".
  const bool newer = failure.empty() && checker_->NewerVersionAvailable();
  if (newer) {
    // The modal question runs on this thread. Busy is false again by now, because pending_ was
    // cleared and the worker has ended, so a Yes can start the download at once.
    const int answer = windows::ButtonDialog(Q(NewVersionTitle), Q(NewVersionText(checker_->ServerVersion())),
                                             {toolkit::FXStandardButton::Yes, toolkit::FXStandardButton::No},
                                             questionParent_);
    if (answer == toolkit::FXModalResult::Yes) DownloadUpdate();
  }
  // The signal and done come after any download has been started, so Busy may already be true
  // again when they report.
  emit CheckFinished(newer);
  if (done) done(newer);
}

void TUpdateCenter::DownloadUpdate() { Download(checker_->UpdateUrl(), checker_->Sha256()); }

void TUpdateCenter::Download(const std::string& url, const std::string& sha256) {
  // A download requested while busy is dropped without a toast.
  if (Busy()) return;
  if (url.empty()) {
    toast_(Q(UpdateToastTitle), Q(InvalidUrlToast));
    return;
  }
  toast_(Q(UpdateToastTitle), Q(DownloadingToast));
  pending_ = true;
  QPointer<TUpdateCenter> self(this);
  // last starts at -1, so the first percentage, even 0, is posted; after that only changes are
  // posted, at most 101 values. A total of zero or less reports nothing.
  auto progress = [self, last = -1](std::int64_t done, std::int64_t total) mutable {
    if (total <= 0) return;
    // The product is computed in 64 bits: 153600 of 307209 bytes gives 49.
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == last) return;
    last = percent;
    QMetaObject::invokeMethod(
        self.data(), [self, percent] { if (self) emit self->DownloadProgress(percent); }, Qt::QueuedConnection);
  };
  // url is captured so the failure toast can name the address.
  worker_.StartDownload(url, sha256, std::move(progress), [self, url](const TInstallerDownload& download) {
    QMetaObject::invokeMethod(
        self.data(), [self, download, url] { if (self) self->DownloadDone(download, url); }, Qt::QueuedConnection);
  });
}

void TUpdateCenter::DownloadDone(const TInstallerDownload& download, const std::string& url) {
  pending_ = false;
  // Only a file whose digest matched the service's answer is ever started.
  const bool verified = download.Result == TInstallerDownload::TResult::Verified;
  // The signal comes before the toast and the hand-over, while the program still runs.
  emit DownloadFinished(verified);
  if (!verified) {
    toast_(Q(UpdateToastTitle), Q(DownloadFailedToast(url)));
    return;
  }
  toast_(Q(UpdateToastTitle), Q(DownloadDoneToast));
  try {
    launch_(download.FileName, download.Sha256);
  } catch (const std::exception&) {
    // The installer could not start (or elevation was refused): the program ends all the same.
  }
  // Reached whatever the launch did, so a verified download always ends the program when
  // terminate_ is set.
  if (terminate_) terminate_();
}

}  // namespace orvel::update
