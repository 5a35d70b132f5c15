// --issue-report [--log]: the diagnostics text a report would carry; nothing is sent.
#include "devtools/ModeOutput.h"
#include "shell/IssueReport.h"
#include "shell/app/DevModes.h"

QL_DEV_MODE(issueReport, "--issue-report") {
    std::optional<QString> log;
    if (arguments.contains(QStringLiteral("--log")))
        log = IssueReport::recentLog(IssueReport::logLines).value_or(QString());
    ModeOutput::line(IssueReport::diagnosticsText(IssueReport::fields(IssueReport::collect()), log));
    return 0;
}
