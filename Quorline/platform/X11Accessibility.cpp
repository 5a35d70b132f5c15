// The trust check: X extensions through Xlib, the accessibility bus through
// libdbus on a private connection (safe on any thread).
#include <X11/Xlib.h>
#include <dbus/dbus.h>

#include <atomic>
#include <mutex>

#include "platform/Accessibility.h"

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

// The session bus's accessibility-bus launcher gives the bus address, and
// that bus accepts a connection.
bool accessibilityBusAnswers() {
    static std::once_flag threads;
    std::call_once(threads, [] { dbus_threads_init_default(); });
    constexpr int kTimeoutMs = 500;
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    if (!session) {
        dbus_error_free(&err);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(session, FALSE);
    bool ok = false;
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusMessage* reply = call ? dbus_connection_send_with_reply_and_block(session, call, kTimeoutMs, &err) : nullptr;
    const char* address = nullptr;
    if (reply && dbus_message_get_args(reply, &err, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) && address &&
        *address) {
        DBusConnection* bus = dbus_connection_open_private(address, &err);
        if (bus) {
            dbus_connection_set_exit_on_disconnect(bus, FALSE);
            ok = dbus_bus_register(bus, &err);
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
    }
    if (dbus_error_is_set(&err)) dbus_error_free(&err);
    if (reply) dbus_message_unref(reply);
    if (call) dbus_message_unref(call);
    dbus_connection_close(session);
    dbus_connection_unref(session);
    return ok;
}

}  // namespace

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
    std::lock_guard<std::mutex> lock(seamLock());
    seam() = std::move(check);
}

}  // namespace Accessibility
