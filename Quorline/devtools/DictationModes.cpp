// Developer modes of dictation: the gesture self-test and the
// context-prompting report.
#include <QDateTime>
#include <cstdio>

#include "core/Constants.h"
#include "dictation/ContextLog.h"
#include "dictation/ContextPrompt.h"
#include "dictation/GestureSelfTest.h"
#include "shell/app/DevModes.h"

namespace {
void printLine(const QString& line) {
    const QByteArray bytes = (line + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// The value after an option, when there is one.
std::optional<QString> option(const QStringList& arguments, const QString& name) {
    const int i = static_cast<int>(arguments.indexOf(name));
    if (i < 0 || i + 1 >= arguments.size()) return std::nullopt;
    return arguments[i + 1];
}
}  // namespace

QL_DEV_MODE(gestureTest, "--gesture-test") { return GestureSelfTest::run(GestureSelfTest::cases(), printLine); }

QL_DEV_MODE(contextReport, "--context-report") {
    const QString log = option(arguments, QStringLiteral("--log")).value_or(ContextLog::url());
    // A --days that is not a number, or has no value, means the whole log.
    std::optional<QDateTime> since;
    if (const auto days = option(arguments, QStringLiteral("--days"))) {
        bool ok = false;
        const double n = days->toDouble(&ok);
        if (ok) since = QDateTime::currentDateTimeUtc().addMSecs(static_cast<qint64>(-n * 86400.0 * 1000.0));
    }
    printLine(QStringLiteral("Log: ") + log);
    printLine(QStringLiteral("Key: ") + (ContextPrompt::isOn() ? "on" : "off") + " (defaults " + kBundleID() + " " +
              ContextPrompt::defaultsKey + ")");
    printLine(QString());
    printLine(ContextLog::report(ContextLog::read(log), since));
    return 0;
}
