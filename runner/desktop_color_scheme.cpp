#include "desktop_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr uint kPrefersDark = 1;

}  // namespace

DesktopColorScheme::DesktopColorScheme() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribed before the first read, so that no change between the two is missed.
  // The slot takes a variant: its type must be known by id before the connection is made.
  qRegisterMetaType<QDBusVariant>();
  bus.connect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
              SLOT(SettingChanged(QString,QString,QDBusVariant)));
  QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, "Read");
  read << QString(kAppearance) << QString(kColorScheme);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    QDBusPendingReply<QDBusVariant> reply = *call;
    // No portal, or one without the setting: light, as before.
    if (reply.isValid()) Set(IsDark(reply.value().variant()));
    call->deleteLater();
  });
}

bool DesktopColorScheme::IsDark(const QVariant& value) {
  QVariant inner = value;
  // Older portals answer Read with the value wrapped once more.
  for (int depth = 0; depth < 4 && inner.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
    inner = inner.value<QDBusVariant>().variant();
  }
  bool ok = false;
  const uint scheme = inner.toUInt(&ok);
  return ok && scheme == kPrefersDark;
}

void DesktopColorScheme::SettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group == kAppearance && key == kColorScheme) Set(IsDark(value.variant()));
}

void DesktopColorScheme::Set(bool prefersDark) {
  if (prefersDark == prefersDark_) return;
  prefersDark_ = prefersDark;
  emit Changed();
}
