// The trust check: X extensions through Xlib, the accessibility bus through
// libdbus on a private connection (safe on any thread).
#include <X11/Xlib.h>
#include <dbus/dbus.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/atspi/Accessibility.h"
#include "platform/desktop/SessionBus.h"

namespace Accessibility {
namespace {

std::mutex& seamLock() {
    static std::mutex m;
    return m;
}

std::function<bool()>& seam() {
    static auto* f = new std::function<bool()>();
    return *f;
}

bool displayOffersInput() {
    // A display that offered both keeps offering them.
    static std::atomic<bool> known{false};
    if (known.load()) return true;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    int opcode = 0, event = 0, error = 0;
    const bool ok = XQueryExtension(dpy, "XTEST", &opcode, &event, &error) &&
                    XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error);
    XCloseDisplay(dpy);
    if (ok) known.store(true);
    return ok;
}

// The session bus's accessibility-bus launcher's answer: the bus's address.
std::optional<std::string> askedBusAddress() {
    constexpr int kTimeoutMs = 500;
    DBusConnection* session = SessionBus::open();
    if (!session) return std::nullopt;
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    const std::string address = SessionBus::stringReply(session, call, kTimeoutMs).value_or(std::string());
    if (call) dbus_message_unref(call);
    SessionBus::close(session);
    if (address.empty()) return std::nullopt;
    return address;
}

// The session bus's accessibility-bus launcher gives the bus address, and
// that bus accepts a connection, which is handed back open; null otherwise.
DBusConnection* connectToAccessibilityBus() {
    const auto address = askedBusAddress();
    if (!address) return nullptr;
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* connected = nullptr;
    DBusConnection* bus = dbus_connection_open_private(address->c_str(), &err);
    if (bus) {
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        if (dbus_bus_register(bus, &err)) connected = bus;
        else SessionBus::close(bus);
    }
    if (dbus_error_is_set(&err)) dbus_error_free(&err);
    return connected;
}

bool accessibilityBusAnswers() {
    DBusConnection* bus = connectToAccessibilityBus();
    if (!bus) return false;
    SessionBus::close(bus);
    return true;
}

std::function<void()>& seamChanged() {
    static auto* f = new std::function<void()>();
    return *f;
}

}  // namespace

bool switchOnAssistiveTechnologies() {
    DBusConnection* session = SessionBus::open();
    if (!session) return false;
    DBusError err;
    dbus_error_init(&err);
    DBusMessage* call =
        dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
    bool ok = false;
    if (call) {
        const char* interface = "org.a11y.Status";
        const char* property = "IsEnabled";
        const dbus_bool_t on = TRUE;
        DBusMessageIter args, variant;
        dbus_message_iter_init_append(call, &args);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
        dbus_message_iter_close_container(&args, &variant);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, call, 1000, &err);
        ok = reply != nullptr && !dbus_error_is_set(&err);
        if (reply) dbus_message_unref(reply);
        dbus_message_unref(call);
    }
    if (dbus_error_is_set(&err)) dbus_error_free(&err);
    SessionBus::close(session);
    return ok;
}

bool isProcessTrusted() {
    std::function<bool()> check;
    {
        std::lock_guard<std::mutex> lock(seamLock());
        check = seam();
    }
    if (check) return check();
    return displayOffersInput() && accessibilityBusAnswers();
}

void setTrustCheck(std::function<bool()> check) {
    std::function<void()> changed;
    {
        std::lock_guard<std::mutex> lock(seamLock());
        seam() = std::move(check);
        changed = seamChanged();
    }
    if (changed) changed();
}

bool hasTrustCheck() {
    std::lock_guard<std::mutex> lock(seamLock());
    return bool(seam());
}

void setTrustCheckChanged(std::function<void()> changed) {
    std::lock_guard<std::mutex> lock(seamLock());
    seamChanged() = std::move(changed);
}

std::unique_ptr<BusWatch> BusWatch::open() {
    DBusConnection* bus = connectToAccessibilityBus();
    if (!bus) return nullptr;
    int fd = -1;
    if (!dbus_connection_get_unix_fd(bus, &fd) || fd < 0) {
        SessionBus::close(bus);
        return nullptr;
    }
    return std::unique_ptr<BusWatch>(new BusWatch(bus, fd));
}

BusWatch::~BusWatch() { SessionBus::close(static_cast<DBusConnection*>(connection_)); }

bool BusWatch::connected() {
    auto* bus = static_cast<DBusConnection*>(connection_);
    dbus_connection_read_write(bus, 0);
    // Nothing is asked of us here; what comes is dropped.
    while (DBusMessage* m = dbus_connection_pop_message(bus)) dbus_message_unref(m);
    return dbus_connection_get_is_connected(bus);
}

}  // namespace Accessibility
