// --compare-heard <said> <heard>: the verdict of the heard-versus-said
// comparison for two texts, without a language. A mismatch is data, not a
// failure, so both verdicts exit 0.
#include <cstdio>

#include "devtools/DevModes.h"
#include "devtools/HeardCheck.h"

static void printLine(const QString& line) {
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QL_DEV_MODE(compareHeard, "--compare-heard") {
    if (flagIndex + 2 >= arguments.size()) {
        printLine(QStringLiteral("usage: --compare-heard <said> <heard>"));
        return 2;
    }
    const auto reason = HeardCheck::compare(arguments[flagIndex + 1], arguments[flagIndex + 2], std::nullopt);
    printLine(reason ? QStringLiteral("mismatch: ") + *reason : QStringLiteral("ok"));
    return 0;
}
