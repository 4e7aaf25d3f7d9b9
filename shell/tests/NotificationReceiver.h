#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace orvel::shell {

// The receiving end of the freedesktop notification call, on a test's private bus: records
// what the program sent.
class NotificationReceiver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  struct Call {
    QString appName, summary, body;
    QVariantMap hints;
  };
  QList<Call> calls;

public slots:
  uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap& hints, int) {
    calls.push_back({appName, summary, body, hints});
    return static_cast<uint>(calls.size());
  }
};

}  // namespace orvel::shell
