#include "platform/desktop/PortalColorScheme.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include "platform/desktop/SessionBus.h"

namespace {

const char* kService = "org.freedesktop.portal.Desktop";
const char* kPath = "/org/freedesktop/portal/desktop";
const char* kInterface = "org.freedesktop.portal.Settings";
const char* kNamespace = "org.freedesktop.appearance";
const char* kKey = "color-scheme";
constexpr int kTimeoutMs = 300;

// 0 no preference, 1 prefer dark, 2 prefer light.
std::optional<bool> fromScheme(uint value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

class Watcher : public QObject {
    Q_OBJECT
public:
    std::function<void()> changed;
public slots:
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant&) {
        if (ns == QLatin1String(kNamespace) && key == QLatin1String(kKey) && changed) changed();
    }
};

}  // namespace

namespace PortalColorScheme {

std::optional<bool> read() {
    // The portal wraps the value in one or two variants, depending on its version.
    DBusConnection* bus = SessionBus::open();
    if (!bus) return std::nullopt;
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "Read");
    std::optional<uint32_t> scheme;
    if (call &&
        dbus_message_append_args(call, DBUS_TYPE_STRING, &kNamespace, DBUS_TYPE_STRING, &kKey, DBUS_TYPE_INVALID))
        scheme = SessionBus::unsignedReply(bus, call, kTimeoutMs);
    if (call) dbus_message_unref(call);
    SessionBus::close(bus);
    if (!scheme) return std::nullopt;
    return fromScheme(*scheme);
}

void watch(std::function<void()> changed) {
    static Watcher* watcher = nullptr;
    if (watcher) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    watcher = new Watcher;
    watcher->changed = std::move(changed);
    // From any sender: QtDBus follows a named sender's owner with a call of
    // its own, which aborts in libdbus when the bus has just gone away. A
    // stray signal only makes the portal be read again.
    bus.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), watcher,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
}

}  // namespace PortalColorScheme

#include "PortalColorScheme.moc"
