// Live typing on a real desktop: the voice key held with XTest over a helper
// process's text field, a recording of real English speech played in as the
// microphone and streamed into the real recogniser. Words appear in the field
// while the take runs, the decoded text replaces them after the release, and
// a window that comes forward mid-take freezes typing before any key reaches it.
#include <gtest/gtest.h>

#include <QFile>

#include "core/Log.h"
#include "desktop-dictation/TakeHelpers.h"
#include "desktop/Desktop.h"
#include "dictation/DictationController.h"
#include "dictation/FieldAccess.h"
#include "dictation/HistoryStore.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/RunLoop.h"
#include "recognition/WhisperEngine.h"
#include "support/TempDir.h"

namespace {

using desktop::HelperWindow;

struct LiveBench {
    TempDir home;
    WhisperEngine whisper{NotificationCenter::shared(), WhisperEngine::defaultBackend()};
    HistoryStore history{QStringLiteral("dictationHistory"), 20,
                         std::make_shared<UserDefaults>(home.file(QStringLiteral("defaults.plist")))};
    DictationController controller{history, whisper};
    std::vector<LiveOutcome> outcomes;
    std::unique_ptr<HelperWindow> helper;
    Prefs prefs;

    LiveBench() {
        FieldAccess::system() = FieldAccess::accessibility();
        prefs.liveTyping = true;
        prefs.languages = {LanguagePref{QStringLiteral("en-US"), Provider::apple, QString()}};
        controller.prefs = [this] { return prefs; };
        controller.onOutcome = [this](LiveOutcome o) { outcomes.push_back(o); };
        helper = std::make_unique<HelperWindow>(QStringList{"--title", "Live Target", "--line-edit", "Notes:"});
        EXPECT_TRUE(helper->window());
        EXPECT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == helper->pid(); }));
        // The model loads before the take, so the first words come early.
        EXPECT_FALSE(whisper.warm().has_value());
        EXPECT_TRUE(controller.arm());
    }
    ~LiveBench() { controller.disarm(); }

    void press(const QString& file) {
        controller.setSimulatedAudio(file);
        desktop::keyDown("Alt_R");
        EXPECT_TRUE(desktop::waitUntil([&] { return controller.isTakeActive(); }, 30));
    }
    // A word of the take typed into the field while the key is still held.
    bool waitForLiveWords(double seconds = 120) {
        bool typedLive = false;
        desktop::waitUntil(
            [&] {
                for (const QString& line : helper->drainLines())
                    if (line.startsWith("text Notes: ") && line.size() > 12 && !line.at(12).isSpace()) typedLive = true;
                return typedLive;
            },
            seconds);
        return typedLive;
    }
    void release() {
        EXPECT_TRUE(desktop::waitUntil([&] { return controller.simulatedAudioDelivered(); }, 30));
        desktop::keyUp("Alt_R");
        EXPECT_TRUE(desktop::waitUntil([&] { return !controller.isTakeActive(); }, 30));
    }
};

}  // namespace

TEST(DesktopLiveTyping, WordsAppearWhileTheTakeRunsAndTheDecodedTextReplacesThem) {
    LiveBench bench;
    const qint64 logFrom = QFile(Log::url()).size();
    bench.press(speech("0880"));
    // A word of the take in the field while the key is still held: the user
    // watching the words holds it until they come, however late a loaded
    // machine hears them.
    EXPECT_TRUE(bench.waitForLiveWords()) << logSince(logFrom).toStdString();
    EXPECT_TRUE(bench.controller.isTakeActive());
    bench.release();

    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, 60))
        << logSince(logFrom).toStdString();
    const QString heard = bench.history.items().front().text;
    EXPECT_TRUE(heard.contains(QStringLiteral("young man"), Qt::CaseInsensitive)) << heard.toStdString();
    EXPECT_TRUE(desktop::waitUntil([&] { return fieldText(*bench.helper) == "Notes: " + heard; }, 10))
        << fieldText(*bench.helper).toStdString() << logSince(logFrom).toStdString();
    EXPECT_EQ(bench.outcomes, (std::vector<LiveOutcome>{LiveOutcome::typed}));
    EXPECT_TRUE(logSince(logFrom).contains("dictation: typed live, settled to whisper's text"));
}

TEST(DesktopLiveTyping, AnotherWindowComingForwardMidTakeFreezesTypingAndGetsNothing) {
    LiveBench bench;
    HelperWindow other(QStringList{"--title", "Other Window", "--line-edit", "other"});
    ASSERT_TRUE(other.window());
    desktop::activate(*bench.helper->window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == bench.helper->pid(); }));
    const qint64 logFrom = QFile(Log::url()).size();
    // A long recording: words still come after the switch, however late a
    // loaded machine typed the first ones.
    bench.press(speech("0870"));
    // Once the first words are in, the other window comes forward.
    ASSERT_TRUE(bench.waitForLiveWords(60)) << logSince(logFrom).toStdString();
    desktop::activate(*other.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == other.pid(); }));
    // The key stays down until the typer, with its next words, has seen the
    // other window in front.
    ASSERT_TRUE(
        desktop::waitUntil([&] { return logSince(logFrom).contains("live: frozen — focus moved to another app"); }, 60))
        << logSince(logFrom).toStdString();
    bench.release();

    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, 60))
        << logSince(logFrom).toStdString();
    RunLoop::spin(1.0);
    const QString log = logSince(logFrom);
    EXPECT_TRUE(log.contains("live: frozen — focus moved to another app")) << log.toStdString();
    EXPECT_EQ(fieldText(other), QStringLiteral("other"));
    // The words typed before the switch stay; nothing was pasted over them.
    EXPECT_TRUE(fieldText(*bench.helper).startsWith("Notes: ")) << fieldText(*bench.helper).toStdString();
    EXPECT_EQ(bench.outcomes, (std::vector<LiveOutcome>{LiveOutcome::frozen}));
}

TEST(DesktopLiveTyping, AnotherWindowComingForwardBeforeTheCorrectionLeavesTheLiveText) {
    LiveBench bench;
    HelperWindow other(QStringList{"--title", "Other Window", "--line-edit", "other"});
    ASSERT_TRUE(other.window());
    desktop::activate(*bench.helper->window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == bench.helper->pid(); }));
    // The decode waits until the other window has come forward between the
    // release and the correction.
    DecodeGate gate(bench.controller);
    const qint64 logFrom = QFile(Log::url()).size();
    bench.press(speech("0880"));
    // Live text to leave: the user holds the key until words come.
    ASSERT_TRUE(bench.waitForLiveWords()) << logSince(logFrom).toStdString();
    bench.release();
    // Typing given before the release ends first: a window coming forward
    // during its keys stops it partway instead.
    bench.controller.flushReleasedTyping();
    const QString live = fieldText(*bench.helper);
    desktop::activate(*other.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == other.pid(); }));
    ASSERT_TRUE(desktop::waitUntil(
        [&] { return logSince(logFrom).contains("live: frozen — another app came forward after release"); }, 30))
        << logSince(logFrom).toStdString();
    gate.open();

    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, 60))
        << logSince(logFrom).toStdString();
    RunLoop::spin(1.0);
    const QString log = logSince(logFrom);
    EXPECT_TRUE(log.contains("live: frozen — another app came forward after release")) << log.toStdString();
    EXPECT_EQ(bench.outcomes, (std::vector<LiveOutcome>{LiveOutcome::leftLive})) << log.toStdString();
    EXPECT_EQ(fieldText(other), QStringLiteral("other"));
    EXPECT_EQ(fieldText(*bench.helper), live);
}
