// Connect's state file: any bytes load (element by element, damage kept
// aside) without a crash, and what loaded saves and loads back the same.
#include <QDir>
#include <QFile>
#include <cstdlib>

#include "FuzzSupport.h"
#include "connect/ConnectStore.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString folder = QString::fromLocal8Bit(qgetenv("QUORLINE_TEST_HOME")) + "/connect-state-fuzz";
    static const bool made = QDir().mkpath(folder);
    (void)made;
    const QString file = folder + "/state.json";
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    std::vector<GrantRecord> grants;
    ConnectSettings settings;
    {
        ConnectStore store(file);
        grants = store.grants();
        settings = store.settings();
        store.setSettings(settings);  // writes the file as loaded
    }
    ConnectStore reloaded(file);
    if (reloaded.grants().size() != grants.size() || !(reloaded.settings() == settings)) std::abort();
    return 0;
}
