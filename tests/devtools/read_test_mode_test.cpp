// --read-test reads through the real reader with the test home's engine and
// system voices, hears each sentence back with the speech model, and prints
// its protocol; bad language specs are usage errors; a text in an alphabet
// the comparison cannot check is noted, never passed as heard.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "DevModeRun.h"
#include "core/PrefsStore.h"
#include "engine/EngineTestSupport.h"

using namespace enginetest;

namespace {

ModeRun readTest(const QStringList& arguments) {
    return runMode(QStringList{"--read-test"} + arguments, home().root,
                   {"QUORLINE_TEST_PORT=" + QString::number(home().port), "SDL_AUDIODRIVER=disk",
                    "SDL_DISKAUDIOFILE=" + home().root + "/played.raw"});
}

std::string shown(const ModeRun& r) { return (r.lines.join('\n') + "\n--- stderr\n" + r.errors).toStdString(); }

QStringList starting(const ModeRun& r, const QString& head) {
    QStringList out;
    for (const QString& l : r.lines)
        if (l.startsWith(head)) out << l;
    return out;
}

// Failures that depend on how busy the machine is: the display clock and
// the highlights it lights. The tests allow them; they assert everything else.
bool isTimingFailure(const QString& line) {
    static const QRegularExpression timing(
        R"(^FAIL: (the highlight clock ran every \d+ ms|sentence \d+ lit \d+ of \d+ words of |never lit: ))");
    return timing.match(line).hasMatch();
}

void writeSettings(const QByteArray& json) {
    home();
    QDir().mkpath(PrefsStore::dir());
    QFile f(PrefsStore::path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
}

}  // namespace

TEST(ReadTestMode, BadLanguageSpecsAreUsageErrors) {
    const QString also = "usage: --read-test --also <code>/<kokoro|apple|supertonic>/<voice>";
    const QString fixed = "usage: --read-test --fixed-language <code>/<kokoro|apple|supertonic>/<voice> \"<text>\"";
    const struct {
        QStringList arguments;
        QString usage;
    } cases[] = {
        {{"--also", "en-US/kokoro"}, also},  // two pieces
        {{"--also", "en-US/kokoro/af_bella", "--also", "ko-KR/festival/x"}, also},
        {{"--fixed-language", "ko-KR/festival/x", "--also", "en-US"}, also},  // the --also check comes first
        {{"Hello.", "--fixed-language"}, fixed},                              // no value after it
        {{"--fixed-language", "en-US//kokoro/"}, fixed},
    };
    for (const auto& c : cases) {
        const ModeRun r = readTest(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(r.lines, QStringList{c.usage}) << shown(r);
    }
}

TEST(ReadTestMode, AnEnglishTextIsReadInOrderLitAndHeardBack) {
    writeSettings(R"({"voice":"af_bella","speed":1.0,"languagesConfirmed":true,
        "languages":[{"code":"en-US","provider":"kokoro","voice":"af_bella"}]})");
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
    const QString text = "The library opens at nine in the morning. Everyone was happy about the new garden.";
    const ModeRun r = readTest({text, "--read-language"});  // "--read-language" without a value: none
    ASSERT_TRUE(r.status == 0 || r.status == 1) << shown(r);
    ASSERT_GE(r.lines.size(), 8) << shown(r);
    EXPECT_EQ(r.lines[0], "text: " + text);
    EXPECT_EQ(r.lines[1], "declared: en-US/kokoro");
    EXPECT_EQ(r.lines[2], "1 run(s):");
    EXPECT_EQ(r.lines[3], "  [en-US via kokoro] \"" + text + "\"");
    EXPECT_EQ(r.lines[4], "");
    EXPECT_EQ(r.lines[5], "2 sentence(s)");
    EXPECT_FALSE(r.lines.contains("every word lit")) << "only with --every-word";

    // The reading itself passes: played in order, timed, audio per run, the
    // recordings whole. Only the hearing may differ, and then each sentence
    // is named with the comparison's reason.
    const QStringList fails = starting(r, "FAIL: ");
    static const QRegularExpression content(R"(^FAIL: sentence [01] ".+": .+$)");
    for (const QString& f : fails) EXPECT_TRUE(content.match(f).hasMatch() || isTimingFailure(f)) << shown(r);
    EXPECT_EQ(starting(r, "  heard 0: ").size(), 1) << shown(r);
    EXPECT_EQ(starting(r, "  heard 1: ").size(), 1) << shown(r);
    EXPECT_EQ(starting(r, "  sentence: ").size(), 2) << shown(r);
    EXPECT_EQ(starting(r, "highlight clock: ").size(), 1) << shown(r);
    EXPECT_TRUE(r.lines.contains("") && r.lines.last().size() > 0);
    if (fails.isEmpty()) {
        EXPECT_EQ(r.status, 0) << shown(r);
        EXPECT_TRUE(r.lines.last().startsWith("read ok \u2014 ")) << shown(r);
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.lines.last(), QString::number(fails.size()) + " checks FAILED") << shown(r);
    }
    // The recordings' folder is gone at the end.
    const QString folder = starting(r, "  sentence: ").value(0).section(' ', -1).section('/', 0, -2);
    ASSERT_TRUE(folder.contains("quorline-read-test-")) << shown(r);
    EXPECT_FALSE(QDir(folder).exists());
}

TEST(ReadTestMode, AnAlphabetTheComparisonCannotCheckIsNotedNotPassed) {
    // Greek through the system voice: the speech model hears nothing of it,
    // and the comparison matches no Greek letter; that is no proof of a
    // correct hearing.
    RunningEngine engine;  // every reading prepares the engine
    ASSERT_TRUE(engine.started);
    const QString text = QString::fromUtf8("Καλημέρα σας, τι κάνετε σήμερα;");
    const ModeRun r = readTest({text, "--fixed-language", "el-GR/apple/default", "--every-word"});
    ASSERT_GE(r.lines.size(), 6) << shown(r);
    EXPECT_EQ(r.lines[1], "declared: el-GR/apple");
    const QStringList notes = starting(r, "NOTE: sentence 0 ");
    ASSERT_EQ(notes.size(), 1) << shown(r);
    EXPECT_EQ(notes[0],
              "NOTE: sentence 0 \"" + text + "\" cannot be checked: the comparison covers none of its letters");
    EXPECT_TRUE(starting(r, "FAIL: sentence 0 \"").isEmpty()) << shown(r);
    // A note is no failure: the reading of the system voice passes the rest.
    const QStringList fails = starting(r, "FAIL: ");
    for (const QString& f : fails) EXPECT_TRUE(isTimingFailure(f)) << shown(r);
    EXPECT_EQ(r.status, fails.isEmpty() ? 0 : 1) << shown(r);
    EXPECT_TRUE(r.lines.contains("every word lit") || !starting(r, "FAIL: never lit: ").isEmpty()) << shown(r);
}

TEST(ReadTestMode, TheFixedPairReadsTheDefaultSentenceInTwoRuns) {
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
    const ModeRun r = readTest({"--fixed", "--also", "ja-JP/kokoro/jf_alpha"});
    ASSERT_GE(r.lines.size(), 7) << shown(r);
    EXPECT_EQ(r.lines[0], QString::fromUtf8("text: Rent is due, 임대료는 금요일까지 내야 합니다."));
    EXPECT_EQ(r.lines[1], "declared: en-US/kokoro, ko-KR/supertonic, ja-JP/kokoro");
    EXPECT_EQ(r.lines[2], "2 run(s):");
    EXPECT_EQ(r.lines[3], "  [en-US via kokoro] \"Rent is due, \"");
    EXPECT_EQ(r.lines[4], QString::fromUtf8("  [ko-KR via supertonic] \"임대료는 금요일까지 내야 합니다.\""));
    const QStringList fails = starting(r, "FAIL: ");
    for (const QString& f : fails) EXPECT_TRUE(isTimingFailure(f)) << shown(r);
    // A speech model that cannot decode Korean proves nothing about the
    // audio: the sentence is noted, neither passed nor failed.
    const QStringList heard = starting(r, "  heard 0: ");
    ASSERT_EQ(heard.size(), 1) << shown(r);
    if (heard[0] == "  heard 0: ") {
        EXPECT_EQ(starting(r, "NOTE: sentence 0 "),
                  QStringList{QString::fromUtf8("NOTE: sentence 0 \"Rent is due, 임대료는 금요일까지 내야 합니다.\" "
                                                "cannot be heard back: the speech model does not decode ko")})
            << shown(r);
    }
    EXPECT_EQ(r.status, fails.isEmpty() ? 0 : 1) << shown(r);
}
