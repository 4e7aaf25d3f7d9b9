#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

namespace orvel::shell {

// Desktop toasts through the freedesktop notification service on the session bus. Never waits:
// the call goes out asynchronously, and when there is no session bus or the service does not
// answer, the fallback (the tray icon's own balloon) shows the toast instead.
class TDesktopNotifier : public QObject {
  Q_OBJECT
public:
  using Fallback = std::function<void(const QString& title, const QString& text)>;

  // `bus`: the session bus unless a test gives one of its own.
  explicit TDesktopNotifier(Fallback fallback, QObject* parent = nullptr,
                            QDBusConnection bus = QDBusConnection::sessionBus());

  void Present(const QString& title, const QString& text);

  // The application name and the desktop entry the service shows with each toast.
  static QString ApplicationName();
  static QString DesktopEntry();

private:
  Fallback fallback_;
  QDBusConnection bus_;
};

}  // namespace orvel::shell
