/*
 * Runs a callable on a QThread while a local event loop keeps the calling thread handling
 * everything but user input. When the loop ends, it restores the window and indicator and rethrows
 * any exception caught on the worker.
 */
#include "windows/location/BackgroundWork.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <exception>
#include <memory>

namespace orvel::windows {

void RunInBackground(QWidget* window, QWidget* indicator, const std::function<void()>& work) {
  std::exception_ptr failure;
  // work and failure are captured by reference; this holds because thread->wait() runs before
  // either goes out of scope.
  std::unique_ptr<QThread> thread(QThread::create([&work, &failure] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  }));
  // QPointer lets a window or indicator deleted while the loop runs be skipped afterwards.
  QPointer<QWidget> guardedWindow(window), guardedIndicator(indicator);
  // The earlier enabled state is kept, so a window that was already disabled stays disabled.
  const bool wasEnabled = window && window->isEnabled();
  if (window) window->setEnabled(false);
  if (indicator) indicator->show();
  QEventLoop loop;
  // The connection is made before start, so the finished signal cannot come before it exists.
  QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
  thread->start();
  // Input is already refused by the disabled window; timers, painting and the busy bar go on.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  thread->wait();
  if (guardedIndicator) guardedIndicator->hide();
  if (guardedWindow) guardedWindow->setEnabled(wasEnabled);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace orvel::windows
