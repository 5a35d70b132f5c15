#include "platform/desktop/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdlib>
#include <mutex>

namespace SessionBus {
namespace {

// The reply's first value, read while the reply is held.
template <typename T, typename Read>
std::optional<T> firstValue(DBusConnection* bus, DBusMessage* call, int timeoutMs, Read read) {
    if (!bus || !call || !dbus_connection_get_is_connected(bus)) return std::nullopt;
    DBusError err;
    dbus_error_init(&err);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, timeoutMs, &err);
    std::optional<T> value;
    DBusMessageIter it;
    if (reply && dbus_message_iter_init(reply, &it)) value = read(it);
    if (dbus_error_is_set(&err)) dbus_error_free(&err);
    if (reply) dbus_message_unref(reply);
    return value;
}

}  // namespace

DBusConnection* open() {
    static std::once_flag threads;
    std::call_once(threads, [] { dbus_threads_init_default(); });
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    if (dbus_error_is_set(&err)) dbus_error_free(&err);
    if (bus) dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus;
}

void close(DBusConnection* bus) {
    if (!bus) return;
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

std::optional<std::string> stringReply(DBusConnection* bus, DBusMessage* call, int timeoutMs) {
    return firstValue<std::string>(bus, call, timeoutMs, [](DBusMessageIter& it) -> std::optional<std::string> {
        if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return std::nullopt;
        const char* text = nullptr;
        dbus_message_iter_get_basic(&it, &text);
        return text ? std::optional<std::string>(text) : std::nullopt;
    });
}

std::optional<uint32_t> unsignedReply(DBusConnection* bus, DBusMessage* call, int timeoutMs) {
    return firstValue<uint32_t>(bus, call, timeoutMs, [](DBusMessageIter& it) -> std::optional<uint32_t> {
        DBusMessageIter inner[3];
        DBusMessageIter* at = &it;
        for (auto& next : inner) {
            if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_VARIANT) break;
            dbus_message_iter_recurse(at, &next);
            at = &next;
        }
        if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_UINT32) return std::nullopt;
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(at, &value);
        return uint32_t(value);
    });
}

void readyQtsConnection() {
    DBusConnection* bus = open();
    if (!bus) return;
    close(bus);
    if (!QDBusConnection::sessionBus().isConnected()) return;
    QCoreApplication::processEvents();
}

void surviveItsLoss() { setenv("DBUS_FATAL_WARNINGS", "0", 0); }

}  // namespace SessionBus
