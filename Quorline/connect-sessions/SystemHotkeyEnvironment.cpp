#include "connect-sessions/SystemHotkeyEnvironment.h"

#include <time.h>

#include "connect/ProcessAncestry.h"
#include "platform/AppBundle.h"
#include "platform/DesktopEntry.h"
#include "platform/MainQueue.h"

namespace {

class QueueTimer final : public HotkeyTimer {
public:
    explicit QueueTimer(WorkItem item) : item(std::move(item)) {}
    WorkItem item;
};

QString schemeOf(const QString& url) {
    const qsizetype colon = url.indexOf(':');
    return colon > 0 ? url.left(colon) : QString();
}

bool inside(const QString& path, const QString& folder) {
    const QString root = ProcessAncestry::canonical(folder);
    return root.size() > 1 && path.startsWith(root + "/");
}

}  // namespace

quint64 SystemHotkeyEnvironment::now() const {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec) * 1000000000ull + quint64(ts.tv_nsec);
}

HotkeyEnvironment::Timer SystemHotkeyEnvironment::after(int ms, std::function<void()> body) {
    return std::make_shared<QueueTimer>(MainQueue::after(std::max(0, ms) / 1000.0, std::move(body)));
}

void SystemHotkeyEnvironment::cancel(const Timer& timer) {
    if (auto t = std::dynamic_pointer_cast<QueueTimer>(timer)) t->item.cancel();
}

bool SystemHotkeyEnvironment::resolves(pid_t peerPid, const Frontmost& app) {
    return ProcessAncestry::resolves(peerPid, app.pid, app.bundleURL);
}

std::optional<HotkeyDeclaration> SystemHotkeyEnvironment::declaration(const QString& bundleURL) {
    return HotkeyDeclaration::load(bundleURL);
}

std::optional<QString> SystemHotkeyEnvironment::handler(const QString& url) {
    const auto entry = DesktopEntry::defaultHandler(schemeOf(url));
    if (!entry) return std::nullopt;
    if (const auto program = entry->program())
        if (const auto bundle = AppBundle::nearestContaining(*program))
            if (const auto id = AppBundle::identifier(*bundle)) return id;
    return entry->id;
}

void SystemHotkeyEnvironment::open(const QString& url, const QString& appURL, bool,
                                   std::function<void(bool)> completion) {
    bool ok = false;
    if (const auto entry = DesktopEntry::defaultHandler(schemeOf(url))) {
        const auto program = entry->program();
        ok = program && inside(*program, appURL) && entry->launch(url);
    }
    MainQueue::async([completion = std::move(completion), ok] { completion(ok); });
}
