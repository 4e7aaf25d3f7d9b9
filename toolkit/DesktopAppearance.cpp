#include "toolkit/DesktopAppearance.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QFileInfo>
#include <QPalette>
#include <QStyle>

namespace orvel::toolkit {

namespace {

const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kPortalInterface = "org.freedesktop.portal.Settings";
const char* const kAppearance = "org.freedesktop.appearance";

// The portal wraps values in variants, sometimes twice; peel them.
QVariant Unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = qvariant_cast<QDBusVariant>(value).variant();
  return value;
}

std::optional<unsigned> ToColorScheme(const QVariant& wrapped) {
  const QVariant value = Unwrap(wrapped);
  bool ok = false;
  const unsigned scheme = value.toUInt(&ok);
  if (!ok || scheme > 2) return std::nullopt;
  return scheme;
}

// "accent-color" is a (ddd) structure of red, green and blue in 0..1; out of range means unset.
std::optional<QColor> ToAccent(const QVariant& wrapped) {
  const QVariant value = Unwrap(wrapped);
  if (value.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
  const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
  double red = -1, green = -1, blue = -1;
  argument.beginStructure();
  argument >> red >> green >> blue;
  argument.endStructure();
  const auto valid = [](double channel) { return channel >= 0.0 && channel <= 1.0; };
  if (!valid(red) || !valid(green) || !valid(blue)) return std::nullopt;
  return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

std::optional<QVariant> ReadSetting(QDBusConnection& bus, const QString& key) {
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, "Read");
  call << QString(kAppearance) << key;
  const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().first();
}

// The session bus as the environment names it now, else the per-user bus of systemd sessions.
QString SessionBusAddress() {
  const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (!named.isEmpty()) return named;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime + "/bus").exists()) return "unix:path=" + runtime + "/bus";
  return {};
}

}  // namespace

DesktopAppearance::DesktopAppearance(QObject* parent) : QObject(parent) {
  ReadPortal();
  if (qApp) qApp->installEventFilter(this);
}

DesktopAppearance::~DesktopAppearance() {
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

void DesktopAppearance::ReadPortal() {
  // A connection of our own, made now: the shared session connection is fixed at its first use,
  // and the session this process belongs to is the one its environment names now.
  static int serial = 0;
  connectionName_ = QString("orvel-appearance-%1").arg(++serial);
  const QString address = SessionBusAddress();
  if (address.isEmpty()) return;
  QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
  if (!bus.isConnected()) return;
  const auto scheme = ReadSetting(bus, "color-scheme");
  if (!scheme) return;
  portalAvailable_ = true;
  colorScheme_ = ToColorScheme(*scheme).value_or(0);
  if (const auto accent = ReadSetting(bus, "accent-color")) portalAccent_ = ToAccent(*accent);
  bus.connect(kPortalService, kPortalPath, kPortalInterface, "SettingChanged", this,
              SLOT(PortalSettingChanged(QString, QString, QDBusVariant)));
}

void DesktopAppearance::PortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != kAppearance) return;
  if (key == "color-scheme") {
    colorScheme_ = ToColorScheme(value.variant()).value_or(0);
  } else if (key == "accent-color") {
    portalAccent_ = ToAccent(value.variant());
  } else {
    return;
  }
  emit Changed();
}

bool DesktopAppearance::PrefersDark() const {
  if (colorScheme_ == 1) return true;
  if (colorScheme_ == 2) return false;
  // No stated preference: a palette with light text on a darker window is a dark desktop.
  const QPalette palette = QGuiApplication::palette();
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

std::optional<QColor> DesktopAppearance::Highlight() const {
  if (portalAccent_) return portalAccent_;
  const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
  // Without a platform theme the palette is the style's standard one: no desktop colour.
  if (const QStyle* style = QApplication::style()) {
    if (highlight == style->standardPalette().color(QPalette::Active, QPalette::Highlight)) return std::nullopt;
  }
  return highlight;
}

bool DesktopAppearance::eventFilter(QObject* watched, QEvent* event) {
  // The theme manager never sets the application palette (it themes each window), so a change
  // of it comes from the desktop.
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) emit Changed();
  return false;
}

}  // namespace orvel::toolkit
