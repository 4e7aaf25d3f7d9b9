/*
 * Runs one job at a time on its own thread. Begin starts the job, which returns its completion
 * call; the thread then clears checking_, drops busy_ and makes that call. checking_ lets Cancel
 * reach the running checker's HTTP client from another thread, under lock_. The download uses the
 * worker's own client instead.
 */
#include "update/UpdateWorker.h"

#include <exception>
#include <stdexcept>

namespace orvel {

TUpdateWorker::~TUpdateWorker() {
  Cancel();
  Wait();
}

void TUpdateWorker::Begin(std::function<std::function<void()>()> job) {
  if (busy_) throw std::logic_error("An update job is already running.");
  if (thread_.joinable()) thread_.join();  // the previous job has ended: at most its handler is left
  busy_ = true;
  // The thread captures this, so the destructor's Cancel and Wait must end it before the members
  // are destroyed.
  thread_ = std::thread([this, job = std::move(job)] {
    const std::function<void()> report = job();
    {
      // Cleared under the lock before the handler runs, so a concurrent Cancel never reaches a
      // checker the owner may reuse once it has heard of the result.
      const std::lock_guard<std::mutex> guard(lock_);
      checking_ = nullptr;
    }
    // Not busy before the handler runs, so what the handler sets off may start the next job.
    busy_ = false;
    try {
      report();
    } catch (...) {
      // A handler's failure must not end the process from this thread.
    }
  });
}

void TUpdateWorker::StartCheck(TBaseVersionCheckerHTTP& checker, CheckDone done) {
  if (busy_) throw std::logic_error("An update job is already running.");
  // The checker's client is reset and then published under the lock, so Cancel can reach it for as
  // long as the job runs.
  checker.Http().Reset();
  {
    const std::lock_guard<std::mutex> guard(lock_);
    checking_ = &checker;
  }
  Begin([&checker, done = std::move(done)]() -> std::function<void()> {
    std::string failure;
    try {
      checker.Load(true);
    } catch (const std::exception& error) {
      failure = error.what();
      // An exception with an empty message still yields a non-empty failure, because an empty text
      // means success to the handler.
      if (failure.empty()) failure = "The update check failed.";
    } catch (...) {
      failure = "The update check failed.";
    }
    // The failure is captured by value because this call runs after the job's lambda has returned.
    return [done, failure] {
      if (done) done(failure);
    };
  });
}

void TUpdateWorker::StartDownload(std::string url, std::string sha256, THttpsClient::ProgressHandler progress,
                                  DownloadDone done) {
  if (busy_) throw std::logic_error("An update job is already running.");
  download_.Reset();
  Begin([this, url = std::move(url), sha256 = std::move(sha256), progress = std::move(progress),
         done = std::move(done)]() -> std::function<void()> {
    const TInstallerDownload download = DownloadInstaller(download_, url, sha256, progress);
    return [done, download] {
      if (done) done(download);
    };
  });
}

void TUpdateWorker::Cancel() {
  download_.Cancel();
  const std::lock_guard<std::mutex> guard(lock_);
  // Only a check sets checking_; for a download, the download_.Cancel above is what ends the job.
  if (checking_) checking_->Http().Cancel();
}

void TUpdateWorker::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace orvel
