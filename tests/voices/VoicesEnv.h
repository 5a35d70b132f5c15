#pragma once
// One test home and one loopback engine per test process, made before any
// constant is first read, so the engine address points at the test server.
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <memory>

#include "core/Constants.h"
#include "platform/queues/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "synthesis/EngineLanguages.h"

struct VoicesEnv {
    TempDir home{QStringLiteral("quorline-voices-")};
    LoopbackServer server;

    VoicesEnv() {
        setenv("QUORLINE_TEST_HOME", home.path().toUtf8().constData(), 1);
        setenv("QUORLINE_TEST_PORT", QByteArray::number(server.port()).constData(), 1);
        QDir().mkpath(kSupportDir());
        server.signAsEngine(true);  // the application trusts only the engine's proof
    }

    static VoicesEnv& shared() {
        static auto* e = new VoicesEnv();
        return *e;
    }

    // The engine counts as up, and the cache starts from `cache` (none: no file).
    void reset(const QByteArray* cache = nullptr) {
        server.clear();
        server.setHandler({});
        ProviderRegistry::engineIsUp = [] { return true; };
        ProviderRegistry::prepareEngine = [] { return true; };
        QFile::remove(ProviderRegistry::cachePath());
        if (cache) writeCache(*cache);
    }
    static void writeCache(const QByteArray& bytes) {
        QFile f(ProviderRegistry::cachePath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    static QByteArray cacheBytes() {
        QFile f(ProviderRegistry::cachePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
