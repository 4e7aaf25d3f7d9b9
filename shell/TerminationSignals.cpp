/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Terminate signal. The handler writes one byte to a
 * non-blocking pipe, a socket notifier in the event loop drains the pipe and emits Terminate, and
 * the destructor restores default handling before it closes the pipe.
 */
#include "shell/TerminationSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvel::shell {
namespace {

// The pipe is shared by the whole file, so it serves one TTerminationSignals object at a time.
int pipeFds[2] = {-1, -1};

// The handler only calls write. Because the pipe is non-blocking, a full pipe drops the byte
// instead of blocking.
void Handle(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(pipeFds[1], &byte, 1);
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
  // If the pipe cannot be made, no handler is installed and the signals keep their default action.
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    // Reading until the pipe is empty means several signals between two activations give a single
    // Terminate.
    while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    emit Terminate();
  });
  struct sigaction action {};
  action.sa_handler = Handle;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  // Default handling comes back before the pipe is closed, so a late signal never writes to a
  // closed descriptor.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  delete notifier_;
  notifier_ = nullptr;
  for (int& fd : pipeFds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace orvel::shell
