// --render-mixed reads each item three times through the real reader with the
// test home's engine, keeps the first reading as "<n>.wav" and writes
// report.json; an item without a voice fails alone, one without "::" ends the
// mode; no items give an empty report.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DevModeRun.h"
#include "engine/EngineTestSupport.h"
#include "synthesis/RunSynthesizer.h"

using namespace enginetest;

namespace {

// The child gets the home and port of this process's test engine, and SDL's disk driver writes the
// sound to a file, so no audio device is needed. The output folder is the same for both tests, so
// what one run leaves there is still present for the next.
ModeRun renderMixed(const QStringList& items) {
    return runMode(QStringList{"--render-mixed", home().root + "/out"} + items, home().root,
                   {"QUORLINE_TEST_PORT=" + QString::number(home().port), "SDL_AUDIODRIVER=disk",
                    "SDL_DISKAUDIOFILE=" + home().root + "/played.raw"});
}

std::string shown(const ModeRun& r) { return (r.lines.join('\n') + "\n--- stderr\n" + r.errors).toStdString(); }

// Never throws: a file that cannot be opened gives null, and bad JSON gives a discarded value
// because exceptions are turned off. Neither is an array, so the callers' checks fail with a
// message.
nlohmann::json report() {
    QFile f(home().root + "/out/report.json");
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
}

}  // namespace

TEST(RenderMixedMode, ReadsEachItemKeepsItsAudioAndReportsIt) {
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    // The child must not start before the engine answers, or its first reading could come too
    // early.
    ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
    const QString mixed = QString::fromUtf8("Rent is due, 임대료는 금요일까지 내야 합니다.");
    // The third item repeats the first one's voice list, and the second sits between them to show
    // that a failed item does not stop those after it.
    const ModeRun r = renderMixed({"en-US/kokoro/af_bella,ko-KR/apple/any::" + mixed, "ko-KR/festival/x::Hello.",
                                   "en-US/kokoro/af_bella,ko-KR/apple/any::The meeting moved to Friday."});
    EXPECT_EQ(r.status, 1) << "the item without a voice fails: " << shown(r);
    ASSERT_EQ(r.lines.size(), 4) << shown(r);
    EXPECT_EQ(r.lines[0], "ahead of first read, not on disk: []");  // warmed once for the repeated voice list
    EXPECT_TRUE(r.lines[1].startsWith(" 1  0.")) << shown(r);
    // The 23 are letters without spaces or punctuation: "Rent is due" has 9 and the Korean part 14
    // syllables. Each of them must be timed, while the count of lit ones is left open.
    EXPECT_TRUE(r.lines[1].contains("  timed 23/23  lit ")) << shown(r);
    EXPECT_TRUE(r.lines[1].contains("/23  " + mixed)) << shown(r);
    EXPECT_EQ(r.lines[2], " 2  no voice to read with: Hello.");
    EXPECT_TRUE(r.lines[3].startsWith(" 3  0.")) << shown(r);

    const nlohmann::json j = report();
    // Indexing a const json array past its end is undefined, so the shape is asserted before any
    // element is used.
    ASSERT_TRUE(j.is_array() && j.size() == 3) << j.dump();
    const nlohmann::json& first = j[0];
    std::vector<std::string> keys;
    // nlohmann's default object iterates in key order, so the expected list is alphabetical and
    // does not depend on the order of writing. A field added or dropped breaks the comparison.
    for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"first_audio_all", "first_audio_s", "letters", "lit", "n", "ok",
                                              "route_runs", "text", "timed", "unlit", "untimed", "voices"}));
    EXPECT_EQ(first["n"], 1);
    EXPECT_EQ(first["voices"], "af_bella,any");
    EXPECT_EQ(first["letters"], 23);
    // One run for the English words and one for the Korean.
    EXPECT_EQ(first["route_runs"], 2);
    EXPECT_EQ(first["ok"], true);
    EXPECT_EQ(first["first_audio_all"].size(), 3u);
    EXPECT_GT(first["first_audio_s"].get<double>(), 0);
    EXPECT_EQ(j[1]["ok"], false);
    // A failed item keeps its place in the report, with -1 and an empty list in place of times, so
    // the index still matches the item.
    EXPECT_EQ(j[1]["first_audio_s"], -1);
    EXPECT_TRUE(j[1]["first_audio_all"].empty());
    EXPECT_EQ(j[2]["ok"], true);

    // The kept first readings are whole audio files; their parts are gone.
    for (const char* name : {"1.wav", "3.wav"}) {
        const auto audio = RunSynthesizer::readWAV(home().root + "/out/" + name);
        ASSERT_TRUE(audio) << name;
        EXPECT_GT(audio->duration(), 0.5) << name;
    }
    // Files are named by the item's position, so the failure leaves a gap and the third item stays
    // "3.wav".
    EXPECT_FALSE(QFile::exists(home().root + "/out/2.wav"));
    EXPECT_TRUE(QDir(home().root + "/out").entryList({"*.part*"}).isEmpty());
}

TEST(RenderMixedMode, NoItemsWriteAnEmptyReportAndABadItemEndsTheMode) {
    // No engine is started in this test, since neither call gets as far as a reading.
    const ModeRun none = renderMixed({});
    EXPECT_EQ(none.status, 0) << shown(none);
    EXPECT_TRUE(none.lines.isEmpty()) << shown(none);
    // A missing file would make report() return null, which differs from an empty array, so this
    // also proves that the file was written.
    EXPECT_EQ(report(), nlohmann::json::array());

    // The report of the run above would otherwise still be there and hide whether the bad item
    // wrote one.
    QFile::remove(home().root + "/out/report.json");
    const ModeRun bad = renderMixed({"en-US/kokoro/af_bella Hello"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.lines, QStringList{"bad item en-US/kokoro/af_bella Hello"});
    EXPECT_FALSE(QFile::exists(home().root + "/out/report.json")) << "no report after a bad item";
}
