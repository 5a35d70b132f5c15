#include "synthesis/EngineTexts.h"

namespace EngineTexts {

// The interface-language tables are not wired in yet: the English key is the text.
QString text(const char* key) { return QString::fromUtf8(key); }

QString firstRun() { return text("First run — installing the engine, a few minutes…"); }
QString warming() { return text("Warming up the voice…"); }
QString setupFailed() { return text("Engine setup failed — see Console for details"); }
QString didNotStartIn(const QString& folder) {
    return text("Voice engine did not start — see %@/tts.log").replace(QLatin1String("%@"), folder);
}
QString didNotStart() { return text("Voice engine did not start"); }

}  // namespace EngineTexts
