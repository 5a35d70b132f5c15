// --install-extra and --catalog-refresh-test against the real engine of a test
// home: an install's outcome line and status; a stale saved voice list is
// replaced once the mode has started the engine; the checks' preconditions.
#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DevModeRun.h"
#include "core/Constants.h"
#include "engine/EngineTestSupport.h"
#include "synthesis/EngineLanguages.h"

using namespace enginetest;

namespace {

ModeRun mode(const QStringList& arguments) {
    return runMode(arguments, home().root, {"QUORLINE_TEST_PORT=" + QString::number(home().port)});
}

std::string shown(const ModeRun& r) { return (r.lines.join('\n') + "\n--- stderr\n" + r.errors).toStdString(); }

QByteArray savedList() {
    QFile f(ProviderRegistry::cachePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The engine the mode started itself, found by its pid file and stopped.
struct StopsEngine {
    ~StopsEngine() {
        if (const auto pid = EngineProcess::enginePid(kSupportDir() + "/tts_server.pid")) {
            ::kill(*pid, SIGTERM);
            RunningEngine::waitUntil([&] { return ::kill(*pid, 0) != 0; }, 10);
        }
    }
};

}  // namespace

TEST(CatalogueModes, InstallExtraReportsTheEnginesAnswer) {
    {
        RunningEngine engine;
        ASSERT_TRUE(engine.started);
        ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
        const ModeRun refused = mode({"--install-extra", "xx"});
        EXPECT_EQ(refused.status, 1) << shown(refused);
        EXPECT_EQ(refused.lines, QStringList{"failed: Unknown language: xx"}) << shown(refused);
        // Japanese needs a phonemiser this installation does not carry: the engine says why.
        const ModeRun missing = mode({"--install-extra", "ja-JP"});
        EXPECT_EQ(missing.status, 1) << shown(missing);
        ASSERT_EQ(missing.lines.size(), 1) << shown(missing);
        EXPECT_TRUE(missing.lines[0].startsWith("failed: Japanese needs")) << shown(missing);
    }
    const ModeRun down = mode({"--install-extra", "ja-JP"});
    EXPECT_EQ(down.status, 1) << shown(down);
    EXPECT_EQ(down.lines, QStringList{"failed: The reading engine is not running."}) << shown(down);
}

TEST(CatalogueModes, AStaleSavedListIsReplacedOnceTheEngineComesUp) {
    const ModeRun noList = mode({"--catalog-refresh-test"});
    EXPECT_EQ(noList.status, 1);
    EXPECT_EQ(noList.lines,
              QStringList{"FAIL: no saved voice list at " + ProviderRegistry::cachePath() + " to make stale"});

    QByteArray fresh;
    {
        // A discovery with the engine up saves the list; while it runs the
        // check refuses and leaves the list as it is.
        RunningEngine engine;
        ASSERT_TRUE(engine.started);
        ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
        ASSERT_EQ(mode({"--languages"}).status, 0);
        fresh = savedList();
        ASSERT_TRUE(fresh.contains("\"supertonic\"")) << fresh.toStdString();
        const ModeRun running = mode({"--catalog-refresh-test"});
        EXPECT_EQ(running.status, 1);
        EXPECT_EQ(running.lines, QStringList{"FAIL: precondition \u2014 the engine must be stopped first"});
        EXPECT_EQ(savedList(), fresh);
    }

    // The mode starts the engine itself, as the application would: the
    // engine's interpreter is the system's.
    QDir().mkpath(kSupportDir() + "/venv/bin");
    ASSERT_TRUE(QFile::link("/usr/bin/python3", kVenvPython()));
    StopsEngine stops;
    const ModeRun r = mode({"--catalog-refresh-test"});
    EXPECT_EQ(r.status, 0) << shown(r);
    ASSERT_EQ(r.lines.size(), 3) << shown(r);
    EXPECT_EQ(r.lines[0], "stale list loaded: Korean has no engine voices");
    EXPECT_TRUE(r.lines[1].startsWith("discoveries: ")) << shown(r);
    EXPECT_GE(r.lines[1].mid(13).toInt(), 1) << shown(r);
    EXPECT_TRUE(r.lines[2].startsWith("PASS: Korean has ")) << shown(r);
    EXPECT_TRUE(r.lines[2].endsWith(" engine voices after the engine came up")) << shown(r);
    // The discovery after the start wrote the whole list again.
    EXPECT_TRUE(savedList().contains("\"supertonic\""));
}
