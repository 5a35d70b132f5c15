#pragma once
// Private libdbus connections to the session bus, for the calls made while
// the application starts and whenever the desktop is asked something: a call
// on one ends, with an error, within its time-out or when the bus goes away.
// (A blocking QtDBus call whose bus dies under it waits for ever, and a
// QtDBus signal of a named sender connected after the loss aborts in
// libdbus.) Any thread, one thread per connection.
#include <dbus/dbus.h>

#include <optional>
#include <string>

namespace SessionBus {
// Called first in main, before any library speaks D-Bus. A bus that goes
// away under Qt's own D-Bus code (its accessibility bridge, a signal of a
// named sender) makes it call libdbus with a pending call that is none, and
// libdbus aborts the process on that failed check by default; told so, it
// says what failed and the call fails, and the application runs on without
// what the bus gave. A DBUS_FATAL_WARNINGS the user set is kept.
void surviveItsLoss();
// Called on the main thread once the application object exists, before
// anything of Qt's (its accessibility bridge, the tray) speaks D-Bus. Qt's own
// session-bus connection delivers nothing, replies and the bus's loss
// included, until the main thread's event loop has turned once after it was
// made: a blocking call Qt made before that, on a bus that dies under it,
// would wait for ever. It is made here, when the bus answers, and that turn
// taken.
void readyQtsConnection();
// None when no session bus answers.
DBusConnection* open();
void close(DBusConnection* bus);
// The reply to `call` read as one string, or as the uint32 inside up to
// three variants. None on any error, the time-out or the bus's loss.
std::optional<std::string> stringReply(DBusConnection* bus, DBusMessage* call, int timeoutMs);
std::optional<uint32_t> unsignedReply(DBusConnection* bus, DBusMessage* call, int timeoutMs);
}  // namespace SessionBus
