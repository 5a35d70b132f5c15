// --sync-settings against the real engine of the test home: the pushed line,
// then what the engine holds; with no engine, the unreachable line. Both end 0.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DevModeRun.h"
#include "engine/EngineTestSupport.h"

using namespace enginetest;

namespace {
// The home and the port together lead the child to this test's engine and to the settings beside
// it.
ModeRun runSync() {
    return runMode({"--sync-settings"}, home().root, {"QUORLINE_TEST_PORT=" + QString::number(home().port)});
}
}  // namespace

TEST(SyncSettingsMode, PushesAndReadsBackWhatTheEngineHolds) {
    {
        // The inner block limits the engine's life: it is gone at the closing brace, so the second
        // sync below finds none.
        RunningEngine engine;
        ASSERT_TRUE(engine.started);
        ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
        const ModeRun r = runSync();
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.lines.size(), 2) << r.lines.join('\n').toStdString() << r.errors.toStdString();
        EXPECT_TRUE(r.lines[0].startsWith("pushed: voice=")) << r.lines[0].toStdString();
        EXPECT_TRUE(r.lines[0].contains(" speed=1.0 pronunciations=0")) << r.lines[0].toStdString();
        ASSERT_TRUE(r.lines[1].startsWith("engine now reports: ")) << r.lines[1].toStdString();
        // "engine now reports: " is 20 characters long, and the rest is JSON. With exceptions off,
        // bad JSON gives a value that fails is_object().
        const auto reported = nlohmann::json::parse(r.lines[1].mid(20).toStdString(), nullptr, false);
        ASSERT_TRUE(reported.is_object() && reported.contains("settings")) << r.lines[1].toStdString();
        // Field 1 of the pushed line is "voice=<name>", and mid(6) drops "voice=". The engine must
        // report the voice just pushed, whichever that is.
        EXPECT_EQ(QString::fromStdString(reported["settings"].value("voice", "")),
                  r.lines[0].section(' ', 1, 1).mid(6));
    }
    const ModeRun none = runSync();
    EXPECT_EQ(none.status, 0);
    ASSERT_EQ(none.lines.size(), 2);
    EXPECT_EQ(none.lines[1],
              QString::fromUtf8("engine not reachable \u2014 it will read the file when it next starts"));
}
