#pragma once

#include <QObject>

class QSocketNotifier;

namespace orvel::shell {

// SIGTERM, SIGINT and SIGHUP (log-out, `kill`, Ctrl+C in a terminal) end the program the way
// "Exit" does, so the rules and settings are still written. The handler only writes a byte to a
// pipe; the event loop reads it.
class TTerminationSignals : public QObject {
  Q_OBJECT
public:
  explicit TTerminationSignals(QObject* parent = nullptr);
  ~TTerminationSignals() override;

signals:
  void Terminate();

private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace orvel::shell
