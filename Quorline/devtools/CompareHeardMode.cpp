// --compare-heard <said> <heard>: the verdict of the heard-versus-said
// comparison for two texts, without a language. A mismatch is data, not a
// failure, so both verdicts exit 0.
#include "devtools/ModeOutput.h"
#include "recognition/HeardCheck.h"
#include "shell/app/DevModes.h"

using ModeOutput::line;

QL_DEV_MODE(compareHeard, "--compare-heard") {
    if (flagIndex + 2 >= arguments.size()) {
        line(QStringLiteral("usage: --compare-heard <said> <heard>"));
        return 2;
    }
    const auto reason = HeardCheck::compare(arguments[flagIndex + 1], arguments[flagIndex + 2], std::nullopt);
    line(reason ? QStringLiteral("mismatch: ") + *reason : QStringLiteral("ok"));
    return 0;
}
