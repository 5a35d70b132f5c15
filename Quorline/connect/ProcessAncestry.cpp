/*
 * Decides whether a peer process belongs to an application. `resolves` builds the peer's ancestor
 * list with `chain`, then tries the evidence in order: the application's pid in that list, a
 * desktop entry whose program one of them runs, or an executable inside the bundle folder. Paths
 * on both sides go through `canonical` before they are compared. No state is kept here between
 * calls.
 */
#include "connect/ProcessAncestry.h"

#include "platform/desktop/AppBundle.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/process/ProcessTable.h"

#include <QDir>
#include <climits>
#include <cstdlib>

namespace ProcessAncestry {

std::optional<pid_t> parentPid(pid_t pid) { return ProcessTable::parentPid(pid); }

// `maxHops` counts parents, so 16 gives at most 17 pids. The `contains` test ends the walk if the
// parent links form a loop; a pid below 1 gives an empty list.
QList<pid_t> chain(pid_t pid, int maxHops) {
    QList<pid_t> list;
    if (pid < 1) return list;
    list.append(pid);
    for (int hop = 0; hop < maxHops; ++hop) {
        const auto parent = parentPid(list.last());
        if (!parent || *parent < 2 || list.contains(*parent)) break;
        list.append(*parent);
    }
    return list;
}

std::optional<QString> executablePath(pid_t pid) { return ProcessTable::executablePath(pid); }

// `realpath` fails on a path that doesn't exist, so components move from `head` to `tail` until
// the rest resolves. If /opt/a links to /srv/a and has no "new", then /opt/a/new/x becomes
// /srv/a/new/x.
QString canonical(const QString& path) {
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    // Resolve the longest prefix that exists and keep the rest as written.
    QString head = clean;
    QString tail;
    for (;;) {
        const QByteArray native = head.toUtf8();
        char resolved[PATH_MAX];
        if (::realpath(native.constData(), resolved)) {
            QString result = QString::fromUtf8(resolved);
            if (!tail.isEmpty()) result = QDir::cleanPath(result + "/" + tail);
            return result;
        }
        const qsizetype slash = head.lastIndexOf('/');
        // Nothing below the root resolved, so the cleaned path is the answer.
        if (slash <= 0) return clean;
        tail = tail.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + "/" + tail;
        head = head.left(slash);
    }
}

std::optional<QString> enclosingAppBundle(const QString& path) { return AppBundle::nearestContaining(path); }

bool resolves(pid_t peerPid, std::optional<pid_t> appPid, const std::optional<QString>& appBundleURL) {
    const QList<pid_t> ancestors = chain(peerPid, 16);
    if (ancestors.isEmpty()) return false;
    if (appPid && *appPid >= 2 && ancestors.contains(*appPid)) return true;
    if (!appBundleURL) return false;
    if (appBundleURL->endsWith(QLatin1String(".desktop"))) {
        // An application known by its desktop entry contains the processes
        // that run its program.
        const auto entry = DesktopEntry::read(*appBundleURL);
        if (!entry) return false;
        for (const pid_t p : ancestors)
            if (entry->runsIn(p)) return true;
        return false;
    }
    QString prefix = canonical(*appBundleURL);
    // The root as a bundle would contain every executable.
    if (prefix == QLatin1String("/")) return false;
    // Without the closing slash, /opt/App would also match /opt/App2/run.
    if (!prefix.endsWith('/')) prefix += '/';
    for (const pid_t p : ancestors) {
        if (p < 1) continue;
        const auto exe = executablePath(p);
        if (!exe) continue;
        if (canonical(*exe).startsWith(prefix)) return true;
    }
    return false;
}

}  // namespace ProcessAncestry
