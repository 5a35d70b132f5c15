// --sync-settings: pushes the settings to the speech engine, lets the push
// complete and reads back what the engine holds.
#include <QStringDecoder>

#include "core/PrefsStore.h"
#include "devtools/ModeOutput.h"
#include "platform/queues/RunLoop.h"
#include "selfcheck/Describe.h"
#include "shell/app/DevModes.h"
#include "synthesis/EngineHttp.h"
#include "synthesis/EngineSettings.h"

namespace {
// The read-back waits at most this long: without a limit a silent program on
// the port would hold the mode for ever.
constexpr double kReadBackSeconds = 10;
}  // namespace

QL_DEV_MODE(syncSettings, "--sync-settings") {
    const Prefs prefs = PrefsStore::load();
    EngineSettings::push(prefs);
    ModeOutput::line("pushed: voice=" + prefs.voice + " speed=" + Describe::number(prefs.speed) +
                     " pronunciations=" + QString::number(prefs.pronunciations().size()));
    RunLoop::spin(2.0);

    Http::Request read;
    read.url = EngineHttp::url(QStringLiteral("/settings"));
    read.timeout = kReadBackSeconds;
    const Http::Response r =
        Http::isValidUrl(read.url) ? EngineHttp::perform(read) : Http::Response{true, {}, false, 0, {}, {}};
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString body = utf8(r.body);
    if (r.transportFailed || !r.isHttp || r.status >= 400 || utf8.hasError())
        ModeOutput::line(QStringLiteral("engine not reachable \u2014 it will read the file when it next starts"));
    else ModeOutput::line("engine now reports: " + body);
    return 0;
}
