// --applevoice-test renders with an installed system voice at five speeds,
// each ended by the end buffer and by the finish callback alone, in each end
// variant; an unknown voice fails every rendering with the renderer's error.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "DevModeRun.h"
#include "support/TempDir.h"

namespace {
// Goes into the failure messages, so a failed run shows the program's own output and errors.
std::string shown(const ModeRun& r) { return (r.lines.join('\n') + "\n--- stderr\n" + r.errors).toStdString(); }
}  // namespace

TEST(AppleVoiceMode, RendersAtFiveSpeedsInEveryEndVariant) {
    TempDir home(QStringLiteral("quorline-applevoice-"));
    const struct {
        QStringList arguments;
        QString environment;
        QString voice, text, end;
    } cases[] = {
        // No value: the installed Korean system voice and the Korean sentence.
        {{},
         "",
         "voice: ko",
         QString::fromUtf8("text:  임대료는 금요일까지 내야 합니다."),
         "end:   didFinish alone, as on macOS 14 (QUORLINE_TEST_IGNORE_EOB=1, or nothing)"},
        {{"gmw/en-US", "Read this aloud, please."},
         "QUORLINE_TEST_IGNORE_EOB=late",
         "voice: gmw/en-US",
         "text:  Read this aloud, please.",
         "end:   didFinish alone, buffers delivered after it (QUORLINE_TEST_IGNORE_EOB=late)"},
        // A voice but no text, in the slow late variant.
        {{"gmw/en-US", "--quiet"},
         "QUORLINE_TEST_IGNORE_EOB=late-slow",
         "voice: gmw/en-US",
         QString::fromUtf8("text:  임대료는 금요일까지 내야 합니다."),
         "end:   didFinish alone, buffers delivered 120 ms after it (QUORLINE_TEST_IGNORE_EOB=late-slow)"},
    };
    // Only the speed and the word count are captured. The two yes answers are literal text, so a
    // rendering that reports anything else there doesn't match at all.
    static const QRegularExpression speedLine(
        R"(^  speed (\d\.\d\d)  \d+\.\d\ds  +(\d+) words  rate=\d\.\d{3}  monotonic=yes  in-range=yes  measured=\d+\.\d\dx  last word \d+ ms  didFinish [+-]\d+ frames$)");
    for (const auto& c : cases) {
        // A case without a setting passes an empty list, not a list holding an empty string,
        // because runMode splits each entry at its first "=" and would insert a variable with no
        // name.
        const ModeRun r = runMode(QStringList{"--applevoice-test"} + c.arguments, home.path(),
                                  c.environment.isEmpty() ? QStringList{} : QStringList{c.environment});
        EXPECT_EQ(r.status, 0) << shown(r);
        // Five heading lines, five speeds, a blank and the verdict make 12. The fixed indexes
        // below rely on this count, so a mismatch ends the test, as after a timeout, when runMode
        // returns status -1 and no lines.
        ASSERT_EQ(r.lines.size(), 12) << shown(r);
        EXPECT_EQ(r.lines[0], c.voice);
        EXPECT_EQ(r.lines[1], c.text);
        EXPECT_EQ(r.lines[2], c.end);
        EXPECT_EQ(r.lines[3], "       each against the same run ended by the end buffer, as on macOS 26");
        EXPECT_EQ(r.lines[4], "");
        const char* speeds[] = {"1.00", "1.20", "1.25", "1.50", "2.00"};
        for (int i = 0; i < 5; ++i) {
            const auto m = speedLine.match(r.lines[5 + i]);
            ASSERT_TRUE(m.hasMatch()) << r.lines[5 + i].toStdString();
            EXPECT_EQ(m.captured(1), speeds[i]);
            EXPECT_GT(m.captured(2).toInt(), 0);
        }
        EXPECT_TRUE(r.lines[5].contains("measured=1.00x")) << "speed 1.0 is the base";
        EXPECT_EQ(r.lines[10], "");
        EXPECT_EQ(r.lines[11], "apple voice ok");
    }
}

TEST(AppleVoiceMode, AnUnknownVoiceFailsEveryRendering) {
    TempDir home(QStringLiteral("quorline-applevoice-"));
    const ModeRun r = runMode({"--applevoice-test", "no-such-voice", "Hello there."}, home.path());
    EXPECT_EQ(r.status, 1);
    // Here each speed takes two lines: 5 headings, 10 failures, a blank and the verdict make 17.
    ASSERT_EQ(r.lines.size(), 17) << shown(r);
    // The failure lines write speeds with fewer digits than the rendering lines do, 1.0 and not
    // 1.00.
    const char* speeds[] = {"1.0", "1.2", "1.25", "1.5", "2.0"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.lines[5 + 2 * i],
                  QString("  FAIL speed ") + speeds[i] + ", end buffer: The voice no-such-voice is not installed.");
        EXPECT_EQ(r.lines[6 + 2 * i],
                  QString("  FAIL speed ") + speeds[i] + ", didFinish: The voice no-such-voice is not installed.");
    }
    EXPECT_EQ(r.lines[16], "10 checks FAILED");
}
