// The desktop's colour scheme through the freedesktop settings portal, on a private session bus
// with a portal that answers like xdg-desktop-portal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <memory>

#include "testsupport/QtPrint.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::toolkit {
namespace {

// The object path and interface under which the fake portal answers Read and sends SettingChanged.
const char* const kPath = "/org/freedesktop/portal/desktop";
const char* const kInterface = "org.freedesktop.portal.Settings";

// The settings portal's Read and SettingChanged for "org.freedesktop.appearance".
class Portal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
  explicit Portal(QDBusConnection bus) : bus_(std::move(bus)) {}

  // The color-scheme value that Read returns: 1 asks for dark, 2 for light, and the default 0
  // states no preference.
  unsigned colorScheme = 0;
  QList<double> accent;  // empty: the portal does not know the key

  // Sends the change with the key's current value, as the portal does. The manager receives it
  // asynchronously through its own event loop.
  void Change(const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "SettingChanged");
    signal << QString("org.freedesktop.appearance") << key << QVariant::fromValue(QDBusVariant(Value(key)));
    bus_.send(signal);
  }

public slots:
  // As the portal does: the value wrapped in a second variant.
  QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message) {
    // A wrong group, an unknown key, or accent-color while accent is empty gets NotFound instead
    // of a value.
    if (group != "org.freedesktop.appearance" || (key == "accent-color" && accent.isEmpty()) ||
        (key != "color-scheme" && key != "accent-color")) {
      // Delayed reply keeps QtDBus from also sending the empty return value, so the error below is
      // the only reply.
      message.setDelayedReply(true);
      bus_.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found"));
      return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(Value(key))));
  }

private:
  QVariant Value(const QString& key) const {
    if (key == "color-scheme") return QVariant::fromValue(colorScheme);
    // The accent travels as a structure of three doubles. QList::value gives 0 for any item that
    // is missing.
    QDBusArgument rgb;
    rgb.beginStructure();
    rgb << accent.value(0) << accent.value(1) << accent.value(2);
    rgb.endStructure();
    return QVariant::fromValue(rgb);
  }
  QDBusConnection bus_;
};

// Pumps events in 20 ms slices for at most 10 s until the condition holds. It then tests once
// more, so a late success still counts.
template <typename Condition>
bool WaitFor(Condition condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

class PortalTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The test is skipped rather than failed where no dbus-daemon exists.
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    // --print-address writes the new bus's address as its first line of output, which is read just
    // below.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(daemon.waitForReadyRead(10000)) << "dbus-daemon did not start";
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    // Points the code under test at this private bus instead of the real session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    // A named connection, so that TearDown can close it by name.
    QDBusConnection bus = QDBusConnection::connectToBus(address, "portal-side");
    ASSERT_TRUE(bus.isConnected());
    portal = std::make_unique<Portal>(bus);
    // Answers from a thread of its own: the code under test waits for the reply on this one.
    portal->moveToThread(&portalThread);
    portalThread.start();
    // ExportAllSlots exposes Read as a D-Bus method on the portal's object path.
    ASSERT_TRUE(bus.registerObject(kPath, portal.get(), QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));
  }
  void TearDown() override {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The order matters. The connection closes first so no more calls arrive, then the thread
    // stops, and only then is the object deleted, so it is never freed while its thread runs.
    QDBusConnection::disconnectFromBus("portal-side");
    portalThread.quit();
    portalThread.wait();
    portal.reset();
    if (daemon.state() != QProcess::NotRunning) {
      daemon.terminate();
      daemon.waitForFinished(5000);
    }
  }
  QProcess daemon;
  QThread portalThread;
  QString address;
  std::unique_ptr<Portal> portal;
};

TEST_F(PortalTest, PreferenceOfThePortalWinsOverThePalette) {
  // Nothing makes the palette dark here, so a dark theme can only come from the portal.
  portal->colorScheme = 1;  // prefer dark, while the palette is light
  FXThemeManager theme;
  EXPECT_TRUE(theme.Desktop().PortalAvailable());
  EXPECT_TRUE(theme.DarkTheme());
}

TEST_F(PortalTest, AutoFollowsTheSettingChangedSignal) {
  FXThemeManager theme;
  ASSERT_TRUE(theme.Desktop().PortalAvailable());
  // With color-scheme 0 the portal states no preference, and the light palette decides.
  ASSERT_FALSE(theme.DarkTheme());
  QWidget window;
  window.show();

  portal->colorScheme = 1;
  portal->Change("color-scheme");
  // The signal arrives asynchronously, so the test polls until the theme flips.
  ASSERT_TRUE(WaitFor([&] { return theme.DarkTheme(); }));
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor("#202020"));

  portal->colorScheme = 2;
  portal->Change("color-scheme");
  ASSERT_TRUE(WaitFor([&] { return !theme.DarkTheme(); }));
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor("#F3F3F3"));
}

TEST_F(PortalTest, AccentColourOfThePortal) {
  portal->accent = {0.2, 0.4, 0.6};  // #336699
  FXThemeManager theme;
  // #336699 lightened by 50 per channel: 0x33 becomes 0x65, 0x66 becomes 0x98, 0x99 becomes 0xCB.
  EXPECT_EQ(theme.AccentColor(), QColor("#6598CB"));

  portal->accent = {-1, -1, -1};  // out of range: the desktop has none
  portal->Change("accent-color");
  // With no usable accent, the default #0078D7 lightened by 50 applies: 0xD7 + 50 is 265, clamped
  // to 0xFF, giving #32AAFF.
  ASSERT_TRUE(WaitFor([&] { return theme.AccentColor() == QColor("#32AAFF"); })) << theme.AccentColor().name().toStdString();
}

}  // namespace
}  // namespace orvel::toolkit

#include "PortalTest.moc"
