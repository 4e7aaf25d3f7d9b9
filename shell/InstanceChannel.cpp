#include "shell/InstanceChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdlib>
#include <unistd.h>

#include "platform/SingleInstance.h"
#include "util/Paths.h"

namespace orvel::shell {
namespace {
constexpr char kShowRequest[] = "ui\n";
constexpr char kAnswer[] = "ok\n";

// Where the lock and the socket go when the temporary folder offers no private place: the
// user's own data folder.
std::string PrivateFallback() { return GetUserAppDataFolder("Sync Service", 1, false); }
}  // namespace

TInstanceChannel::TInstanceChannel(std::string identifier, QObject* parent)
    : QObject(parent), identifier_(std::move(identifier)) {
  lock_ = std::make_unique<platform::TSingleInstanceLock>(identifier_, PrivateFallback());
}

TInstanceChannel::~TInstanceChannel() = default;

bool TInstanceChannel::TryBecomeFirst() { return lock_->TryAcquire(); }

bool TInstanceChannel::IsFirst() const { return lock_->Held(); }

QString TInstanceChannel::SocketPath(const std::string& identifier) {
  const QString folder = QString::fromStdString(platform::UserRuntimeFolder(PrivateFallback()));
  // The identifier can be 100 characters, too long for a socket path with its folder.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(identifier), QCryptographicHash::Sha256).toHex().left(24);
  return QDir(folder).filePath(QString("orvelsync-%1-%2.socket").arg(getuid()).arg(QString::fromLatin1(digest)));
}

bool TInstanceChannel::Listen() {
  if (server_ || !IsFirst()) return server_ != nullptr;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = SocketPath(identifier_);
  // Holding the instance lock, any socket file left is a dead one from a crashed run.
  QLocalServer::removeServer(path);
  if (!server_->listen(path)) return false;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
          if (socket->readLine() != kShowRequest) continue;
          socket->write(kAnswer);
          socket->flush();
          emit ShowRequested();
        }
      });
    }
  });
  return true;
}

bool TInstanceChannel::AskToShow(const std::string& identifier, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(SocketPath(identifier));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kShowRequest);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.readLine() == kAnswer;
}

}  // namespace orvel::shell
