#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "update/BaseVersionCheckerHTTP.h"
#include "update/HttpsClient.h"
#include "update/InstallerDownload.h"

namespace orvel {

// Runs the update check and the installer download on a thread of its own, so the caller (the
// user-interface thread) never waits for the network. One job at a time. The completion handler
// runs on the worker thread once the job has ended (Busy is false by then, so the owner may start
// the next job as soon as it hears of it); a window program posts it to its own thread. Progress
// handlers run on the worker thread too. The Start functions, Wait and the destructor belong to
// the owner's thread and are never called from inside a handler; Cancel may come from anywhere.
class TUpdateWorker {
public:
  // Empty when the check succeeded, else why it failed (the checker's Status is Error then).
  using CheckDone = std::function<void(const std::string& failure)>;
  using DownloadDone = std::function<void(const TInstallerDownload& download)>;

  TUpdateWorker() = default;
  ~TUpdateWorker();  // cancels a running job and waits for it
  TUpdateWorker(const TUpdateWorker&) = delete;
  TUpdateWorker& operator=(const TUpdateWorker&) = delete;

  // Runs checker.Load. Until `done` has been called only the worker uses `checker`, which must
  // outlive the job. Throws std::logic_error while another job runs.
  void StartCheck(TBaseVersionCheckerHTTP& checker, CheckDone done);
  // Runs DownloadInstaller(url, sha256). Throws std::logic_error while another job runs.
  void StartDownload(std::string url, std::string sha256, THttpsClient::ProgressHandler progress,
                     DownloadDone done);

  // Ends the running job soon: its request fails ("Canceled.") and `done` is still called.
  void Cancel();
  // Waits until the job has ended and its handler has returned; not from inside a handler.
  void Wait();
  bool Busy() const { return busy_; }

  // The download's client, for its timeouts and user-agent; change it only while not Busy.
  THttpsClient& DownloadClient() { return download_; }

private:
  // `job` runs on the new thread and returns the call of the completion handler.
  void Begin(std::function<std::function<void()>()> job);

  std::thread thread_;
  std::atomic<bool> busy_{false};
  std::mutex lock_;  // guards checking_
  TBaseVersionCheckerHTTP* checking_ = nullptr;
  THttpsClient download_;
};

}  // namespace orvel
