// The cached list of the engine's reading languages (a file in the support
// folder that anything may have changed): any bytes give a voice for a
// language, or none, and a voice found is one of that language.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

#include "FuzzSupport.h"
#include "synthesis/EngineLanguages.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = ProviderRegistry::cachePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    for (const QString& prefix : {QStringLiteral("en"), QStringLiteral("ja"), QString()}) {
        const auto voice = ProviderRegistry::cachedKokoroVoice(prefix);
        if (voice && (!voice->code.startsWith(prefix) || voice->id.isEmpty())) std::abort();
    }
    return 0;
}
