/*
 * Reads, checks and switches the IBus engine by running the ibus command and waiting for it, which
 * blocks the calling thread for up to about six seconds.
 */
#include <QProcess>
#include <QStandardPaths>

#include "platform/desktop/InputSources.h"

namespace InputSources {

namespace {

// The command's standard output when it ran and succeeded.
std::optional<QString> ibus(const QStringList& arguments) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ibus"));
    if (program.isEmpty()) return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    // Also false when the program fails to start. After a timeout the second wait lets the killed
    // process be collected before its QProcess is destroyed.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

std::optional<QString> current() {
    const auto out = ibus({QStringLiteral("engine")});
    if (!out) return std::nullopt;
    const QString name = out->trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

bool isAvailable(const QString& name) {
    const auto out = ibus({QStringLiteral("list-engine"), QStringLiteral("--name-only")});
    if (!out) return false;
    // Whole lines are compared: "xkb:us" does not match a line "xkb:us::eng".
    for (const QString& line : out->split('\n'))
        if (line.trimmed() == name) return true;
    return false;
}

bool select(const QString& name) {
    // A name that looks like an option would be taken for one.
    if (name.isEmpty() || name.startsWith('-')) return false;
    // Success is judged by the exit code alone; empty output still gives a value, an empty string.
    return ibus({QStringLiteral("engine"), name}).has_value();
}

}  // namespace InputSources
