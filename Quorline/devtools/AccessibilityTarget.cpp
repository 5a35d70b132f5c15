#include "devtools/AccessibilityTarget.h"

#include <QRegularExpression>
#include <chrono>
#include <sys/stat.h>
#include <thread>

#include "platform/atspi/AccessibleTree.h"
#include "platform/files/AtomicFile.h"

namespace AccessibilityTarget {

std::optional<qint32> parsePid(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint32 pid = text.toInt(&ok);
    if (!ok) return std::nullopt;
    return pid;
}

std::optional<Target> find(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    if (const auto pid = parsePid(text)) {
        if (*pid < 1) return std::nullopt;
        const auto app = AccessibleTree::applicationOf(*pid);
        return Target{*pid, app && !app->name.isEmpty() ? app->name : QStringLiteral("?")};
    }
    for (const auto& app : AccessibleTree::applications())
        if (app.identifier == text) return Target{app.pid, app.name.isEmpty() ? QStringLiteral("?") : app.name};
    return std::nullopt;
}

// A plain sleep: nothing of this process needs to run meanwhile.
void open(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

QString writeOutput(const QString& path, const QByteArray& data) {
    struct stat st {};
    if (lstat(path.toLocal8Bit().constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link; not writing through it").arg(path);
    return AtomicFile::write(path, data);
}

}  // namespace AccessibilityTarget
