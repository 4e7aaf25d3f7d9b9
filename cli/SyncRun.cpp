#include "cli/SyncRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli/Cli.h"

namespace orvel::cli {
namespace {

// Written by the signal handler, read by the watcher thread: the only state a handler may touch.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal) { stopSignal.store(signal); }

// SIGINT and SIGTERM ask the run to stop; SIGPIPE is ignored so a closed output still lets the
// state be written. The previous handlers come back at the end.
class TSignalScope {
public:
  TSignalScope() {
    stopSignal.store(0);
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, &oldInt_);
    sigaction(SIGTERM, &stop, &oldTerm_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe_);
  }
  ~TSignalScope() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
  }
  TSignalScope(const TSignalScope&) = delete;
  TSignalScope& operator=(const TSignalScope&) = delete;

private:
  struct sigaction oldInt_ {}, oldTerm_ {}, oldPipe_ {};
};

std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return text;
}

const char* ModeName(TLogMode mode) {
  switch (mode) {
    case TLogMode::Information: return "Information";
    case TLogMode::Success: return "Success";
    case TLogMode::Error: return "Error";
    case TLogMode::Warning: return "Warning";
  }
  return "Information";
}

// The first `columns` characters of UTF-8 text (a character is never cut in half).
std::string ClipColumns(const std::string& text, int columns) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == columns) return text.substr(0, i);
  }
  return text;
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

// Standard output shared by the log lines (sync thread) and the progress line (watcher thread).
class TConsole {
public:
  explicit TConsole(bool progress) : progress_(progress) {}

  void Line(const std::string& text) {
    std::lock_guard guard(mutex_);
    ClearLocked();
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // scripts and the terminal see each entry as it happens
  }

  void Progress(const std::string& text) {
    if (!progress_) return;
    std::lock_guard guard(mutex_);
    // One column short of the width, so the line never wraps and "\r" always reaches its start.
    std::fputs(("\r\033[K" + ClipColumns(text, TerminalColumns() - 1)).c_str(), stdout);
    std::fflush(stdout);
    shown_ = true;
  }

  // Prompts go to stderr so they are seen even when stdout is redirected.
  void Prompt(const std::string& text) {
    std::lock_guard guard(mutex_);
    ClearLocked();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }

  void Clear() {
    std::lock_guard guard(mutex_);
    ClearLocked();
  }

private:
  void ClearLocked() {
    if (!shown_) return;
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
    shown_ = false;
  }

  std::mutex mutex_;
  const bool progress_;
  bool shown_ = false;
};

std::string ProgressText(const TCurrentStatus& status) {
  std::string text = status.StatusName;
  if (status.TotalFiles > 0)
    text.append(1, ' ').append(std::to_string(status.CurrentFile)).append(1, '/').append(std::to_string(status.TotalFiles));
  if (!status.FileName.empty()) text += " " + status.FileName;
  return Printable(text);
}

// The second thread of a run: forwards a stop signal, answers confirmation requests and draws
// the progress line. It sleeps on the service's change notifier; the timeout only serves the
// stop signal, which a signal handler cannot announce.
class TWatcher {
public:
  TWatcher(TSyncService& service, TConsole& console, std::vector<std::string> ruleNames, bool yes, bool interactive,
           bool progress)
      : service_(service), console_(console), ruleNames_(std::move(ruleNames)), yes_(yes), interactive_(interactive),
        progress_(progress), thread_([this] { Run(); }) {}

  ~TWatcher() {
    done_ = true;
    service_.Changes().Notify();
    thread_.join();
  }
  TWatcher(const TWatcher&) = delete;
  TWatcher& operator=(const TWatcher&) = delete;

private:
  void Run() {
    std::uint64_t seen = service_.Changes().Generation();
    while (!done_) {
      seen = service_.Changes().WaitFor(seen, std::chrono::milliseconds(100));
      if (done_) break;
      Tick();
      std::this_thread::sleep_for(TChangeNotifier::kWatchPace);
    }
  }

  void Tick() {
    // Repeated on every tick: the queue clears the flag when it starts, which may come after the signal.
    if (stopSignal.load() != 0) service_.SetSyncStopRequested(true);
    const TServiceSnapshot snapshot = service_.Snapshot();
    if (snapshot.ConfirmResult == TConfirmType::Waiting) service_.SetConfirmResult(Answer(snapshot));
    if (progress_ && snapshot.SyncInProgress) console_.Progress(ProgressText(snapshot.Status));
  }

  std::string CurrentRuleName(const TServiceSnapshot& snapshot) const {
    const int position = snapshot.CurrentQueued;
    if (position < 0 || position >= static_cast<int>(snapshot.Queue.size())) return "?";
    const int index = snapshot.Queue[static_cast<std::size_t>(position)];
    return index >= 0 && index < static_cast<int>(ruleNames_.size()) ? ruleNames_[static_cast<std::size_t>(index)] : "?";
  }

  TConfirmType Answer(const TServiceSnapshot& snapshot) {
    if (yes_) return TConfirmType::Confirmed;
    const std::string name = Printable(CurrentRuleName(snapshot));
    if (!interactive_) {
      console_.Prompt("orvelsync-cli: rule " + name +
                      " asks for confirmation; standard input is not a terminal, so it is not synced (--yes confirms)\n");
      return TConfirmType::Canceled;
    }
    console_.Prompt("Sync rule " + name + " now? [y/N] ");
    // Ctrl+C must end the question too: the engine's wait ends only with an answer.
    const auto yes = AskYesOnTerminal([] { return stopSignal.load() != 0; });
    if (!yes) {
      console_.Prompt("\n");
      service_.SetSyncStopRequested(true);  // before the answer: a stop is not a "no"
      return TConfirmType::Canceled;
    }
    return *yes ? TConfirmType::Confirmed : TConfirmType::Canceled;
  }

  TSyncService& service_;
  TConsole& console_;
  const std::vector<std::string> ruleNames_;
  const bool yes_;
  const bool interactive_;
  const bool progress_;
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: started once everything above is in place
};

}  // namespace

std::optional<bool> AskYesOnTerminal(const std::function<bool()>& stopped) {
  std::string line;
  for (;;) {
    if (stopped()) return std::nullopt;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 100);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // end of input
    if (c == '\n') break;
    line += c;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(line.begin());
  return line == "y" || line == "Y" || line == "yes" || line == "Yes" || line == "YES";
}

std::string LogLine(const TLog& entry) {
  return Printable(DateTimeToText(entry.Date) + " | " + ModeName(entry.Mode) + " | " + entry.Title + " | " +
                   entry.Text);
}

int RunSync(TSyncEngine& engine, const std::vector<int>& queue, bool force, bool yes, bool allowMassDelete,
            bool dryRun, bool restoreMissing) {
  TSyncService& service = *engine.Service;
  TConsole console(isatty(STDOUT_FILENO) == 1);
  service.SetLogListener([&](const TLog& entry) { console.Line(LogLine(entry)); });
  std::vector<std::string> names;
  for (const TRuleSummary& rule : service.Snapshot().Rules) names.push_back(rule.Name);
  if (restoreMissing) {
    for (const int index : queue) {
      const std::string identifier = service.Snapshot().Rules[static_cast<std::size_t>(index)].Identifier;
      const auto change = service.RestoreMissing(identifier);
      if (!change) {
        std::fprintf(stderr, "orvelsync-cli: the missing files of rule %s cannot be restored: %s\n",
                     Printable(names[static_cast<std::size_t>(index)]).c_str(), change.Error.c_str());
        return ExitFailed;
      }
    }
  }
  service.SetQueue(queue);
  // A preview shows every named rule, due or not.
  service.SetSyncMode(force || dryRun ? TSyncMode::Force : TSyncMode::LastSync);
  service.SetAllowMassDelete(allowMassDelete);
  service.SetDryRun(dryRun);
  if (dryRun) service.SetHistoryFolder("");  // a preview leaves nothing behind

  TSignalScope signals;
  {
    TWatcher watcher(service, console, std::move(names), yes, isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1);
    if (stopSignal.load() == 0) service.SyncQueue();
  }
  console.Clear();
  service.SetLogListener({});
  service.SetSyncMode(TSyncMode::LastSync);
  const bool stopped = stopSignal.load() != 0;
  // A rule that failed, was stopped or ended by an error fails the command; one that was not due
  // or whose confirmation was declined does not.
  bool failed = false;
  std::int64_t copied = 0, deleted = 0, failedItems = 0;
  for (const int index : queue) {
    const TRunOutcome outcome = service.LastOutcome(index);
    const TRunResult result = outcome.Result;
    failed = failed || result == TRunResult::Failed || result == TRunResult::Stopped || result == TRunResult::Error;
    copied += outcome.Copied;
    deleted += outcome.Deleted;
    failedItems += outcome.Failed;
  }
  // A held rule waits for one of three answers, which this command takes as options.
  const TServiceSnapshot after = service.Snapshot();
  for (const int index : queue) {
    const TRuleSummary& rule = after.Rules[static_cast<std::size_t>(index)];
    if (!rule.MassDeletionHeld) continue;
    std::fprintf(stderr,
                 "orvelsync-cli: rule %s is held: it would delete %lld files at %s. Nothing was deleted. Choose:\n"
                 "  delete them everywhere:                    orvelsync-cli sync --allow-mass-delete RULE\n"
                 "  restore them from the other locations:     orvelsync-cli sync --restore-missing RULE\n"
                 "  decide later:                              nothing to do; every run holds until then\n",
                 Printable(rule.Name).c_str(), static_cast<long long>(rule.MassDeletionCount),
                 Printable(rule.MassDeletionLocation).c_str());
  }
  // A run that logged success can still have skipped files; a script must not take it for a clean one.
  if (failedItems > 0) {
    failed = true;
    std::fprintf(stderr, "orvelsync-cli: %lld files copied, %lld deleted, %lld failed\n", static_cast<long long>(copied),
                 static_cast<long long>(deleted), static_cast<long long>(failedItems));
  }
  if (dryRun) return stopped || failed ? ExitFailed : ExitOk;  // nothing to write back
  try {
    ShutdownEngine(engine);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvelsync-cli: the rules and settings could not be written: %s\n", error.what());
    return ExitFailed;
  }
  if (stopped) std::fputs("orvelsync-cli: stopped on request\n", stderr);
  return stopped || failed ? ExitFailed : ExitOk;
}

}  // namespace orvel::cli
