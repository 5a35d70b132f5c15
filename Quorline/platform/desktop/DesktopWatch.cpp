/*
 * Turns X11 property changes into calls of registered listeners. The first registration that finds
 * an X11 connection installs one native event filter, which matches the changed atom to one of two
 * lists and queues a run of that list on the main queue. Listeners are stored before the
 * installation is tried, so one added too early is still served once a later registration
 * succeeds.
 */
#include "platform/desktop/DesktopWatch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

#include "platform/queues/MainQueue.h"

namespace DesktopWatch {

namespace {
using Listeners = std::vector<std::function<void()>>;
// Not freed, because queued calls hold a plain pointer to the list.
Listeners& listeners() {
    static auto* l = new Listeners();
    return *l;
}
Listeners& activeListeners() {
    static auto* l = new Listeners();
    return *l;
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    // Without a reply the atom is 0, the null atom, which names no property and so matches no
    // change.
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// Qt already selects property changes on the root window; this only looks.
class Filter : public QAbstractNativeEventFilter {
public:
    Filter(xcb_atom_t desktop, xcb_atom_t active) : desktop_(desktop), active_(active) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client: 0x9c masked gives 0x1c, still a
        // property change.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const xcb_atom_t atom = reinterpret_cast<xcb_property_notify_event_t*>(event)->atom;
        Listeners* which = atom == desktop_ ? &listeners() : atom == active_ ? &activeListeners() : nullptr;
        if (!which) return false;
        MainQueue::async([which] {
            for (const auto& l : *which) l();
        });
        return false;
    }

private:
    xcb_atom_t desktop_, active_;
};

void install() {
    static bool done = false;
    if (done) return;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    // Set only once a connection exists, so a call made before the application object can be
    // repeated with effect.
    done = true;
    app->installNativeEventFilter(new Filter(atomNamed(x11->connection(), "_NET_CURRENT_DESKTOP"),
                                             atomNamed(x11->connection(), "_NET_ACTIVE_WINDOW")));
}
}  // namespace

void onCurrentDesktopChange(std::function<void()> listener) {
    listeners().push_back(std::move(listener));
    install();
}

void onActiveWindowChange(std::function<void()> listener) {
    activeListeners().push_back(std::move(listener));
    install();
}

}  // namespace DesktopWatch
