#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

class QLocalServer;

namespace orvel::platform {
class TSingleInstanceLock;
}

namespace orvel::shell {

// One running OrvelSync per executable and user: the lock of InstanceIdentifier, taken before
// anything else starts, and a local socket on which the running instance hears a later start
// that asks for the Sync Center.
class TInstanceChannel : public QObject {
  Q_OBJECT
public:
  explicit TInstanceChannel(std::string identifier, QObject* parent = nullptr);
  ~TInstanceChannel() override;

  // True when this process is the only instance (or the lock cannot be made at all).
  bool TryBecomeFirst();
  bool IsFirst() const;
  // Starts listening (first instance only); ShowRequested follows each request.
  bool Listen();

  // From a second instance: asks the first one to open its Sync Center. Blocks at most about
  // `timeoutMs`; false when the first one did not answer.
  static bool AskToShow(const std::string& identifier, int timeoutMs = 800);

  // The socket's full path: this user's runtime folder (platform::UserRuntimeFolder, else the
  // data folder) and a name made from the identifier that fits the socket path limit.
  static QString SocketPath(const std::string& identifier);

signals:
  void ShowRequested();

private:
  std::string identifier_;
  std::unique_ptr<platform::TSingleInstanceLock> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace orvel::shell
