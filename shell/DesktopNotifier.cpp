/*
 * Sends each toast as an asynchronous Notify call on the given bus, and uses the fallback when the
 * bus is not connected or the call returns an error. Present never waits; the watcher it makes
 * belongs to this object and deletes itself after the reply.
 */
#include "shell/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace orvel::shell {

TDesktopNotifier::TDesktopNotifier(Fallback fallback, QObject* parent, QDBusConnection bus)
    : QObject(parent), fallback_(std::move(fallback)), bus_(std::move(bus)) {}

QString TDesktopNotifier::ApplicationName() { return QStringLiteral("Orvel Sync"); }
QString TDesktopNotifier::DesktopEntry() { return QStringLiteral("orvelsync"); }

void TDesktopNotifier::Present(const QString& title, const QString& text) {
  // With no connection nothing is sent; the fallback alone shows the toast, and with no fallback
  // the toast is dropped.
  if (!bus_.isConnected()) {
    if (fallback_) fallback_(title, text);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), DesktopEntry());
  // Notify's arguments in order: application name, replaced id 0 (a new toast), icon, summary,
  // body, no actions, hints, and expiry -1 (the server's default).
  call << ApplicationName() << 0u << QStringLiteral("orvelsync") << title << text << QStringList() << hints
       << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  // Title and text are captured by value, so the fallback still has them when the reply comes
  // after Present has returned.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, text](QDBusPendingCallWatcher* done) {
    if (done->isError() && fallback_) fallback_(title, text);
    done->deleteLater();
  });
}

}  // namespace orvel::shell
