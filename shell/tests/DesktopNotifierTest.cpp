/*
 * Tests the desktop notifier against three kinds of bus. On a connection that was never opened,
 * the toast goes straight to the fallback. On a private dbus-daemon where a fake notification
 * service is registered, that service must receive the app name, summary, body and desktop-entry
 * hint. On a private bus without that service, the failed call must end in the fallback.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include "shell/DesktopNotifier.h"
#include "shell/tests/NotificationReceiver.h"
#include "shell/tests/ShellFixture.h"
#include "testsupport/QtPrint.h"

namespace orvel::shell {
namespace {

using testing::WaitUntil;

// A private message bus for the test, the desktop's own never being reached.
class PrivateBus {
public:
  // The daemon prints its bus address as its first line. If it does not start, or prints nothing
  // within 10 s, the address stays empty and the tests that need it skip.
  PrivateBus() {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (daemon_.waitForStarted() && daemon_.waitForReadyRead(10000))
      address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
  }
  // The daemon is killed and awaited so that no bus outlives the test.
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished();
  }
  bool Running() const { return !address_.isEmpty(); }
  // Qt keeps connections by name, so each side needs its own name to be a separate client on the
  // bus.
  QDBusConnection Connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }

private:
  QProcess daemon_;
  QString address_;
};

struct Fallbacks {
  QStringList shown;
  TDesktopNotifier::Fallback Function() {
    // The lambda captures this, so the Fallbacks object must outlive the notifier that holds the
    // function.
    return [this](const QString& title, const QString& text) { shown << title + "|" + text; };
  }
};

TEST(DesktopNotifierTest, WithoutASessionBusTheBalloonShowsTheToast) {
  Fallbacks fallback;
  // No connection was ever opened under this name, so the notifier sees a disconnected bus and
  // calls the fallback at once.
  TDesktopNotifier notifier(fallback.Function(), nullptr, QDBusConnection("not connected"));
  notifier.Present("Syncronisation successfull", "Syncronisation completed successfully.");
  EXPECT_EQ(fallback.shown, QStringList{"Syncronisation successfull|Syncronisation completed successfully."});
}

TEST(DesktopNotifierTest, TheNotificationServiceGetsTitleTextAndIdentity) {
  PrivateBus bus;
  if (!bus.Running()) GTEST_SKIP() << "dbus-daemon could not be started, so there is no bus to talk to";
  QDBusConnection server = bus.Connect("server");
  NotificationReceiver receiver;
  ASSERT_TRUE(server.registerObject("/org/freedesktop/Notifications", &receiver, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));

  Fallbacks fallback;
  TDesktopNotifier notifier(fallback.Function(), nullptr, bus.Connect("client"));
  notifier.Present("Your confirmation is required", "Please confirm syncing this rule by opening the Sync Center.");
  // The call over the bus is asynchronous, so the test polls until the receiver has recorded it.
  ASSERT_TRUE(WaitUntil([&] { return !receiver.calls.isEmpty(); }));
  const NotificationReceiver::Call& call = receiver.calls.front();
  EXPECT_EQ(call.appName, "Orvel Sync");
  EXPECT_EQ(call.summary, "Your confirmation is required");
  EXPECT_EQ(call.body, "Please confirm syncing this rule by opening the Sync Center.");
  EXPECT_EQ(call.hints.value("desktop-entry").toString(), "orvelsync");
  // Processing events lets any pending reply run, so a late fallback would show up before the
  // check.
  QCoreApplication::processEvents();
  EXPECT_TRUE(fallback.shown.isEmpty());
}

TEST(DesktopNotifierTest, ABusWithoutNotificationServiceFallsBackToTheBalloon) {
  PrivateBus bus;
  if (!bus.Running()) GTEST_SKIP() << "dbus-daemon could not be started, so there is no bus to talk to";
  Fallbacks fallback;
  TDesktopNotifier notifier(fallback.Function(), nullptr, bus.Connect("lonely"));
  notifier.Present("Syncronisation partially completed", "Syncronisation completed with a success rate of 1/2.");
  // The fallback only runs after the call to the missing service fails, which happens
  // asynchronously, so the test waits for it.
  ASSERT_TRUE(WaitUntil([&] { return !fallback.shown.isEmpty(); }));
  EXPECT_EQ(fallback.shown.front(),
            "Syncronisation partially completed|Syncronisation completed with a success rate of 1/2.");
}

}  // namespace
}  // namespace orvel::shell
