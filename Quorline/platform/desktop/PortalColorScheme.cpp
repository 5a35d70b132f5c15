#include "platform/desktop/PortalColorScheme.h"

#include <QObject>
#include <QSocketNotifier>
#include <cstring>
#include <string>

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

// The portal's signals on a private connection of the main thread's own, read
// when its socket has something: nothing here ever waits on the bus, and a
// bus that goes away only ends the watch.
class Watcher : public QObject {
public:
    Watcher(DBusConnection* bus, int fd, std::function<void()> changed)
        : bus_(bus),
          reading_(fd, QSocketNotifier::Read, this),
          writing_(fd, QSocketNotifier::Write, this),
          changed_(std::move(changed)) {
        connect(&reading_, &QSocketNotifier::activated, this, &Watcher::pump);
        connect(&writing_, &QSocketNotifier::activated, this, &Watcher::pump);
        pump();
    }
    ~Watcher() override { SessionBus::close(bus_); }

private:
    void pump() {
        dbus_connection_read_write(bus_, 0);
        bool announced = false;
        while (DBusMessage* m = dbus_connection_pop_message(bus_)) {
            announced = announced || isOurSetting(m);
            dbus_message_unref(m);
        }
        const bool connected = dbus_connection_get_is_connected(bus_);
        reading_.setEnabled(connected);
        writing_.setEnabled(connected && dbus_connection_has_messages_to_send(bus_));
        if (announced && changed_) changed_();
    }

    static bool isOurSetting(DBusMessage* m) {
        if (!dbus_message_is_signal(m, kInterface, "SettingChanged")) return false;
        const char* ns = nullptr;
        const char* key = nullptr;
        DBusMessageIter it;
        if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return false;
        dbus_message_iter_get_basic(&it, &ns);
        if (!dbus_message_iter_next(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return false;
        dbus_message_iter_get_basic(&it, &key);
        return ns && key && std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0;
    }

    DBusConnection* bus_;
    QSocketNotifier reading_;
    QSocketNotifier writing_;
    std::function<void()> changed_;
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
    DBusConnection* bus = SessionBus::open();
    int fd = -1;
    if (!bus || !dbus_connection_get_unix_fd(bus, &fd) || fd < 0) {
        SessionBus::close(bus);
        return;
    }
    // Sent without waiting for the bus's answer; the bus follows the
    // portal's name itself.
    const std::string rule = std::string("type='signal',sender='") + kService + "',path='" + kPath + "',interface='" +
                             kInterface + "',member='SettingChanged'";
    dbus_bus_add_match(bus, rule.c_str(), nullptr);
    watcher = new Watcher(bus, fd, std::move(changed));
}

}  // namespace PortalColorScheme
