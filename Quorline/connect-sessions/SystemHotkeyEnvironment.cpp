/*
 * Connects the hotkey logic to the running desktop. handler() and open() both pick their entry
 * through openerOf(), so the id that is reported and the program that is started follow the same
 * choice. open() then also requires the entry to belong to the application, and delivers its
 * result through the main queue.
 */
#include "connect-sessions/SystemHotkeyEnvironment.h"

#include <QFileInfo>
#include <time.h>

#include "connect/ProcessAncestry.h"
#include "platform/desktop/AppBundle.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/queues/MainQueue.h"

namespace {

// Wraps a queue item in the interface's timer type; cancel() casts back to reach it.
class QueueTimer final : public HotkeyTimer {
public:
    explicit QueueTimer(WorkItem item) : item(std::move(item)) {}
    WorkItem item;
};

QString schemeOf(const QString& url) {
    const qsizetype colon = url.indexOf(':');
    return colon > 0 ? url.left(colon) : QString();
}

// The added slash keeps "/opt/app" from matching "/opt/apple/run". An empty root or "/" is
// refused, as it would match far too much.
bool inside(const QString& path, const QString& folder) {
    const QString root = ProcessAncestry::canonical(folder);
    return root.size() > 1 && path.startsWith(root + "/");
}

}  // namespace

quint64 SystemHotkeyEnvironment::now() const {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
    return quint64(ts.tv_sec) * 1000000000ull + quint64(ts.tv_nsec);
}

HotkeyEnvironment::Timer SystemHotkeyEnvironment::after(int ms, std::function<void()> body) {
    // The queue takes seconds, so 250 becomes 0.25; a negative delay counts as zero.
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

namespace {

// The entry that opens the URL for the application: its own entry when it
// handles the scheme, else the scheme's default handler.
std::optional<DesktopEntry> openerOf(const QString& url, const QString& appURL) {
    const QString scheme = schemeOf(url);
    if (scheme.isEmpty()) return std::nullopt;
    // "MyApp:go" looks for "x-scheme-handler/myapp" here.
    if (appURL.endsWith(QLatin1String(".desktop")))
        if (auto own = DesktopEntry::read(appURL);
            own && own->mimeTypes.contains("x-scheme-handler/" + scheme.toLower()))
            return own;
    return DesktopEntry::defaultHandler(scheme);
}

bool belongsTo(const DesktopEntry& entry, const QString& appURL) {
    // Canonical paths make a symlinked entry equal to its target.
    if (appURL.endsWith(QLatin1String(".desktop")))
        return QFileInfo(entry.path).canonicalFilePath() == QFileInfo(appURL).canonicalFilePath();
    const auto program = entry.program();
    return program && inside(*program, appURL);
}

}  // namespace

std::optional<QString> SystemHotkeyEnvironment::handler(const QString& url, const QString& appURL) {
    const auto entry = openerOf(url, appURL);
    if (!entry) return std::nullopt;
    if (const auto program = entry->program())
        if (const auto bundle = AppBundle::nearestContaining(*program))
            if (const auto id = AppBundle::identifier(*bundle)) return id;
    return entry->applicationId();
}

void SystemHotkeyEnvironment::open(const QString& url, const QString& appURL, bool,
                                   std::function<void(bool)> completion) {
    const auto entry = openerOf(url, appURL);
    // The order matters: launch() runs only after the ownership check has passed.
    const bool ok = entry && belongsTo(*entry, appURL) && entry->launch(url);
    MainQueue::async([completion = std::move(completion), ok] { completion(ok); });
}
