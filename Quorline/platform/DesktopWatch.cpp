#include "platform/DesktopWatch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

#include "platform/MainQueue.h"

namespace DesktopWatch {

namespace {
std::vector<std::function<void()>>& listeners() {
    static auto* l = new std::vector<std::function<void()>>();
    return *l;
}

xcb_atom_t currentDesktopAtom(xcb_connection_t* connection) {
    const char name[] = "_NET_CURRENT_DESKTOP";
    auto cookie = xcb_intern_atom(connection, 0, sizeof(name) - 1, name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// Qt already selects property changes on the root window; this only looks.
class Filter : public QAbstractNativeEventFilter {
public:
    explicit Filter(xcb_atom_t atom) : atom_(atom) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        if (reinterpret_cast<xcb_property_notify_event_t*>(event)->atom != atom_) return false;
        MainQueue::async([] {
            for (const auto& l : listeners()) l();
        });
        return false;
    }

private:
    xcb_atom_t atom_;
};

void install() {
    static bool done = false;
    if (done) return;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    done = true;
    app->installNativeEventFilter(new Filter(currentDesktopAtom(x11->connection())));
}
}  // namespace

void onCurrentDesktopChange(std::function<void()> listener) {
    listeners().push_back(std::move(listener));
    install();
}

}  // namespace DesktopWatch
