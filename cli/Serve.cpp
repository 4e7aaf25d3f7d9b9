#include "cli/Serve.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "cli/Cli.h"
#include "cli/RuleCommands.h"
#include "cli/SyncRun.h"

namespace orvel::cli {
namespace {

// SIGINT and SIGTERM (stop), SIGUSR1 (pause) and SIGUSR2 (resume) are blocked in every thread and
// taken by one waiting thread, which may then wake the main thread through the change notifier (a
// signal handler could not). SIGPIPE is ignored so a closed output still lets the state be written.
class TStopSignals {
public:
  explicit TStopSignals(TSyncService& service) : service_(service) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR1);
    sigaddset(&set_, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &set_, &oldMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe_);
    thread_ = std::thread([this] { Wait(); });
  }
  ~TStopSignals() {
    if (!received_) pthread_kill(thread_.native_handle(), SIGTERM);  // ends the wait; taken, not delivered
    thread_.join();
    sigaction(SIGPIPE, &oldPipe_, nullptr);
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  bool Received() const { return received_; }

private:
  void Wait() {
    for (;;) {
      int signal = 0;
      if (sigwait(&set_, &signal) != 0) continue;
      if (signal == SIGUSR1 || signal == SIGUSR2) {
        const bool pause = signal == SIGUSR1;
        if (service_.Paused() == pause) continue;
        service_.SetPaused(pause);
        service_.AddLog(pause ? "Syncing paused" : "Syncing resumed",
                        pause ? "Syncing was paused (SIGUSR1); a running sync holds at its next check point. "
                                "SIGUSR2 resumes."
                              : "Syncing was resumed (SIGUSR2).",
                        TLogMode::Information);
        continue;
      }
      break;
    }
    received_ = true;
    service_.Changes().Notify();
  }

  TSyncService& service_;
  sigset_t set_{};
  sigset_t oldMask_{};
  struct sigaction oldPipe_ {};
  std::atomic<bool> received_{false};
  std::thread thread_;
};

std::string RuleName(const TServiceSnapshot& snapshot) {
  const int position = snapshot.CurrentQueued;
  if (position < 0 || position >= static_cast<int>(snapshot.Queue.size())) return "?";
  const int index = snapshot.Queue[static_cast<std::size_t>(position)];
  if (index < 0 || index >= static_cast<int>(snapshot.Rules.size())) return "?";
  return OneLine(snapshot.Rules[static_cast<std::size_t>(index)].Name);
}

// Asks on the terminal; a stop signal or the end of input counts as "no".
TConfirmType AskOnTerminal(const std::string& name, const TStopSignals& signals) {
  std::fprintf(stderr, "Sync rule %s now? [y/N] ", name.c_str());
  std::fflush(stderr);
  const auto yes = AskYesOnTerminal([&] { return signals.Received(); });
  if (!yes) {
    std::fputc('\n', stderr);
    return TConfirmType::Canceled;
  }
  return *yes ? TConfirmType::Confirmed : TConfirmType::Canceled;
}

void PrintLogSince(const TSyncService& service, std::uint64_t& printed) {
  const std::vector<TLog> entries = service.LogSince(printed);  // newest first
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    std::printf("%s\n", LogLine(*entry).c_str());
    printed = std::max(printed, entry->Sequence);
  }
  if (!entries.empty()) std::fflush(stdout);
}

}  // namespace

int Serve(TSyncEngine& engine, bool yes) {
  TSyncService& service = *engine.Service;
  const bool interactive = isatty(STDIN_FILENO) == 1;
  // Entries of the start-up went to stderr already.
  std::uint64_t printed = service.LogSequence();
  {
    TStopSignals signals(service);  // before the sync thread starts, so it inherits the blocked signals
    engine.Timer = std::make_unique<TSyncTimer>(service);
    engine.Timer->Start();
    std::fprintf(stderr, "orvelsync-cli: serving %s; Ctrl+C or SIGTERM ends, SIGUSR1 pauses, SIGUSR2 resumes\n",
                 service.LocalFolder().c_str());
    std::uint64_t seen = service.Changes().Generation();
    while (!signals.Received()) {
      PrintLogSince(service, printed);
      if (service.ConfirmResult() == TConfirmType::Waiting) {
        const TServiceSnapshot snapshot = service.Snapshot();
        const std::string name = RuleName(snapshot);
        if (yes) {
          service.SetConfirmResult(TConfirmType::Confirmed);
        } else if (interactive) {
          const TConfirmType answer = AskOnTerminal(name, signals);
          if (!signals.Received()) service.SetConfirmResult(answer);
        } else {
          std::fprintf(stderr,
                       "orvelsync-cli: rule %s asks for confirmation; standard input is not a terminal, so it is "
                       "not synced (--yes confirms)\n",
                       name.c_str());
          service.SetConfirmResult(TConfirmType::Canceled);
        }
      }
      // Only news wakes this thread; the long timeout merely bounds a missed wake-up.
      seen = service.Changes().WaitFor(seen, std::chrono::minutes(1));
      std::this_thread::sleep_for(TChangeNotifier::kWatchPace);
    }
    // Shutdown stops a running sync at its next check point and ends a confirmation wait.
    try {
      ShutdownEngine(engine);
    } catch (const std::exception& error) {
      PrintLogSince(service, printed);
      std::fprintf(stderr, "orvelsync-cli: the rules and settings could not be written: %s\n", error.what());
      return ExitFailed;
    }
    PrintLogSince(service, printed);
  }
  std::fputs("orvelsync-cli: stopped\n", stderr);
  return ExitOk;
}

}  // namespace orvel::cli
