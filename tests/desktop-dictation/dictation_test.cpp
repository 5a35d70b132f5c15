// Dictation on a real desktop: the voice key held with XTest over a helper
// process's text field, a recording of real speech played in as the
// microphone, the real recogniser, and the take pasted into the field.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QFile>
#include <QProcess>

#include "core/AXField.h"
#include "core/Log.h"
#include "desktop-dictation/TakeHelpers.h"
#include "desktop/Desktop.h"
#include "dictation/DictationController.h"
#include "dictation/FieldAccess.h"
#include "dictation/HistoryStore.h"
#include "dictation/PasteTarget.h"
#include "platform/atspi/EventTapTrust.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/RunLoop.h"
#include "recognition/ScriptedSpeechBackend.h"
#include "recognition/WhisperEngine.h"
#include "shell/StatusMenuModel.h"
#include "support/TempDir.h"
#include "windows/settings/SettingsWindow.h"

namespace {

using desktop::HelperWindow;

// A 16 kHz mono 16-bit WAV of near silence (a faint hum far below speech).
void writeQuietWav(const QString& path, double seconds) {
    const int frames = int(16000 * seconds);
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const qint16 v = qint16((i % 40 < 20) ? 30 : -30);
        data.append(reinterpret_cast<const char*>(&v), 2);
    }
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QByteArray wav = "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(16000) + u32(32000) +
                     u16(2) + u16(16) + "data" + u32(data.size()) + data;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
}

struct Bench {
    TempDir home;
    WhisperEngine whisper;
    HistoryStore history{QStringLiteral("dictationHistory"), 20,
                         std::make_shared<UserDefaults>(home.file(QStringLiteral("defaults.plist")))};
    DictationController controller{history, whisper};
    std::vector<QString> errors;
    std::vector<bool> active;
    std::unique_ptr<HelperWindow> helper;

    explicit Bench(const QString& text, std::unique_ptr<SpeechModelBackend> backend = WhisperEngine::defaultBackend())
        : whisper(NotificationCenter::shared(), std::move(backend)) {
        FieldAccess::system() = FieldAccess::accessibility();
        controller.onError = [this](const QString& m) { errors.push_back(m); };
        controller.onActive = [this](bool on) { active.push_back(on); };
        helper = std::make_unique<HelperWindow>(QStringList{"--title", "Dictation Target", "--line-edit", text});
        EXPECT_TRUE(helper->window());
        EXPECT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == helper->pid(); }));
        EXPECT_TRUE(controller.arm());
    }
    ~Bench() { controller.disarm(); }

    // Holds the voice key until the whole recording has played in.
    void holdThrough(const QString& file) {
        controller.setSimulatedAudio(file);
        desktop::keyDown("Alt_R");
        EXPECT_TRUE(desktop::waitUntil([&] { return controller.isTakeActive(); }, 10));
        EXPECT_TRUE(desktop::waitUntil([&] { return controller.simulatedAudioDelivered(); }, 20));
        desktop::keyUp("Alt_R");
        EXPECT_TRUE(desktop::waitUntil([&] { return !controller.isTakeActive(); }, 10));
    }

    // Three quick taps of the voice key, paced by the X server. The gesture
    // machine times the keys as they reach it: when one of its timers ran out
    // first (a loaded machine handed them over late), it never saw a triple
    // tap, and once it has come to rest the taps are given again. `seen`: the
    // triple tap was heard.
    void tripleTap(const std::function<bool()>& seen) {
        controller.gestureLogging = true;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const qint64 from = QFile(Log::url()).size();
            auto timerRanOut = [&] {
                const QString log = logSince(from);
                return log.contains("--holdElapsed-->") || log.contains("--tapWindowElapsed-->");
            };
            desktop::tapKey("Alt_R", 3, 50, 80);
            desktop::waitUntil([&] { return seen() || timerRanOut(); }, 30);
            if (seen() || !timerRanOut()) return;
            desktop::waitUntil(
                [&] {
                    return controller.machine().state == VoiceKeyState::idle && !controller.isTakeActive() &&
                           !controller.isBuffering() && controller.settlingTakes().empty();
                },
                30);
        }
    }
};

}  // namespace

TEST(DesktopDictation, AHeldTakeOfSpeechLandsInTheFieldAfterASpaceAndInTheHistory) {
    Bench bench(QStringLiteral("Notes:"));
    const qint64 logFrom = QFile(Log::url()).size();
    bench.holdThrough(speech("0880"));

    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, 60))
        << logSince(logFrom).toStdString();
    const QString heard = bench.history.items().front().text;
    EXPECT_TRUE(heard.contains(QStringLiteral("young man"), Qt::CaseInsensitive)) << heard.toStdString();
    EXPECT_FALSE(heard.startsWith(' '));
    EXPECT_TRUE(bench.helper->waitForLine(QStringLiteral("text Notes: ") + heard, 10))
        << fieldText(*bench.helper).toStdString();
    EXPECT_TRUE(bench.errors.empty());
    EXPECT_EQ(bench.active, (std::vector<bool>{true, false}));
    EXPECT_TRUE(bench.controller.lastTake().has_value());
    EXPECT_TRUE(desktop::waitUntil([&] { return bench.controller.settlingTakes().empty(); }, 5));
    const QString log = logSince(logFrom);
    EXPECT_TRUE(log.contains(QStringLiteral("dictation: take started")));
    EXPECT_TRUE(log.contains(QStringLiteral("spacing: a space"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("dictation: settled ")));

    // A second take right after lands after the first with one space, from
    // what the field now shows.
    bench.holdThrough(speech("0930"));
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.history.items().size() == 2; }, 60));
    const QString second = bench.history.items().front().text;
    EXPECT_TRUE(bench.helper->waitForLine(QStringLiteral("text Notes: ") + heard + ' ' + second, 10))
        << fieldText(*bench.helper).toStdString();
}

TEST(DesktopDictation, ASilentTakeSaysItHeardNothingAndLandsNothing) {
    Bench bench(QStringLiteral("unchanged"));
    const QString quiet = bench.home.file(QStringLiteral("quiet.wav"));
    writeQuietWav(quiet, 1.5);
    const qint64 logFrom = QFile(Log::url()).size();
    bench.holdThrough(quiet);

    EXPECT_TRUE(desktop::waitUntil([&] { return !bench.errors.empty(); }, 5));
    ASSERT_EQ(bench.errors.size(), 1u);
    EXPECT_EQ(bench.errors[0], QStringLiteral("Didn't hear anything — is the mic muted?"));
    EXPECT_TRUE(logSince(logFrom).contains(QStringLiteral(", ignored")));
    RunLoop::spin(1.0);
    EXPECT_TRUE(bench.history.items().empty());
    EXPECT_TRUE(bench.controller.settlingTakes().empty());
    EXPECT_EQ(fieldText(*bench.helper), QStringLiteral("unchanged"));
}

TEST(DesktopDictation, EscapeDuringATakeCancelsItAndTheReleaseLandsNothing) {
    Bench bench(QStringLiteral("kept"));
    const qint64 logFrom = QFile(Log::url()).size();
    bench.controller.setSimulatedAudio(speech("0890"));
    desktop::keyDown("Alt_R");
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.isTakeActive(); }, 10));
    RunLoop::spin(1.0);
    desktop::pressKey("Escape");
    EXPECT_TRUE(desktop::waitUntil([&] { return !bench.controller.isTakeActive(); }, 10));
    desktop::keyUp("Alt_R");
    RunLoop::spin(2.0);

    EXPECT_TRUE(logSince(logFrom).contains(QStringLiteral("dictation: cancelled")));
    EXPECT_EQ(bench.active, (std::vector<bool>{true, false}));
    EXPECT_TRUE(bench.history.items().empty());
    EXPECT_TRUE(bench.controller.settlingTakes().empty());
    EXPECT_TRUE(bench.errors.empty());
    EXPECT_EQ(fieldText(*bench.helper), QStringLiteral("kept"));

    // The release after Esc ended the gesture: the next press starts a take
    // and it lands (the press was once swallowed waiting for that release).
    bench.holdThrough(speech("0930"));
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, 60))
        << logSince(logFrom).toStdString();
    const QString heard = bench.history.items().front().text;
    EXPECT_TRUE(heard.contains(QStringLiteral("amiable"), Qt::CaseInsensitive)) << heard.toStdString();
    EXPECT_TRUE(bench.helper->waitForLine(QStringLiteral("text kept ") + heard, 10))
        << fieldText(*bench.helper).toStdString();
}

TEST(DesktopDictation, EscapeForANewTakeLeavesTheTakeStillSettlingAlone) {
    // The earlier take is still decoding when the new one is cancelled: it
    // lands whole, and the Esc was no user key to it.
    Bench bench(QStringLiteral("Log:"));
    Prefs prefs;
    prefs.liveTyping = true;
    bench.controller.prefs = [prefs] { return prefs; };
    DecodeGate gate(bench.controller);
    const qint64 logFrom = QFile(Log::url()).size();
    bench.holdThrough(speech("0880"));
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.controller.settlingTakes().empty(); }, 10));
    bench.controller.setSimulatedAudio(speech("0890"));
    desktop::keyDown("Alt_R");
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.isTakeActive(); }, 10));
    desktop::pressKey("Escape");
    EXPECT_TRUE(desktop::waitUntil([&] { return !bench.controller.isTakeActive(); }, 10));
    desktop::keyUp("Alt_R");
    // The Esc has been heard: the earlier take's decode goes on.
    gate.open();
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, 60))
        << logSince(logFrom).toStdString();
    const QString heard = bench.history.items().front().text;
    EXPECT_TRUE(bench.helper->waitForLine(QStringLiteral("text Log: ") + heard, 10))
        << fieldText(*bench.helper).toStdString();
    EXPECT_FALSE(logSince(logFrom).contains(QStringLiteral("the user pressed Esc after release")));
}

TEST(DesktopDictation, TakesArriveInATerminalThatHasNoPasteKeyOneSpaceApart) {
    // xterm pastes the clipboard with no key, and its Ctrl+V is the shell's
    // quoted insert: the take is typed. The terminal runs a reader that
    // writes every character it gets to a file.
    Bench bench(QStringLiteral("behind"));
    Prefs prefs;
    prefs.liveTyping = false;
    bench.controller.prefs = [prefs] { return prefs; };
    const QString received = bench.home.file(QStringLiteral("terminal.txt"));
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {"-title", "Dictation Terminal", "-e", "sh", "-c",
                                          "stty -icanon -echo; exec cat > '" + received + "'"});
    ASSERT_TRUE(xterm.waitForStarted()) << "xterm is installed by scripts/setup";
    // xterm names its window in WM_NAME only: it is found by its process.
    std::optional<desktop::WindowId> window;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const auto windows = desktop::windowsOf(pid_t(xterm.processId()));
            if (!windows.empty()) window = windows.front();
            return window.has_value();
        },
        20));
    desktop::activate(*window);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == window; }));
    ASSERT_TRUE(desktop::waitUntil([] { return PasteTarget::forFocusedWindow() == PasteTarget::Landing::typed; }));

    // The key listener runs behind the typing, as on a loaded machine: it
    // is held up at the first typed key until the take has arrived and a
    // while more.
    std::atomic<bool> holding{true}, held{false};
    auto late = sharedEventTapThread().createListener([&](const TapEvent& e) {
        if (e.type != TapEvent::Type::keyDown || held.exchange(true)) return;
        while (holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    sharedEventTapThread().add(late);

    const qint64 logFrom = QFile(Log::url()).size();
    bench.holdThrough(speech("0930"));
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, 60))
        << logSince(logFrom).toStdString();
    const QString heard = bench.history.items().front().text;
    auto arrived = [&] {
        QFile f(received);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_TRUE(desktop::waitUntil([&] { return arrived().trimmed() == heard; }, 15))
        << arrived().toStdString() << " / " << heard.toStdString();
    EXPECT_TRUE(held);
    RunLoop::spin(1.5);
    holding = false;
    sharedEventTapThread().remove(late);
    EXPECT_TRUE(logSince(logFrom).contains(QStringLiteral("paste: typed into a terminal")));
    EXPECT_FALSE(bench.controller.waitingOnClipboard());
    EXPECT_EQ(fieldText(*bench.helper), QStringLiteral("behind"));

    // A terminal shows no text to read: the next take is spaced from the
    // last one, which went to this same window with nothing typed since
    // (the keys the listener heard late were our own).
    bench.holdThrough(speech("0880"));
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.history.items().size() == 2; }, 60))
        << logSince(logFrom).toStdString();
    const QString second = bench.history.items().front().text;
    EXPECT_TRUE(desktop::waitUntil([&] { return arrived().trimmed() == heard + ' ' + second; }, 15))
        << arrived().toStdString() << " / " << heard.toStdString() << " + " << second.toStdString() << "\n"
        << logSince(logFrom).toStdString();
    xterm.kill();
    xterm.waitForFinished();
}

TEST(DesktopDictation, WithEnglishAndKoreanDeclaredNothingOffersKoreanThatCannotBeHeard) {
    // The real recogniser decodes English only.
    Bench bench(QStringLiteral("Memo:"));
    ASSERT_FALSE(bench.whisper.decodableLanguages().contains(QStringLiteral("ko")));
    Prefs prefs;
    prefs.liveTyping = false;
    prefs.languages = {LanguagePref{QStringLiteral("en-US"), Provider::apple, QString()},
                       LanguagePref{QStringLiteral("ko-KR"), Provider::apple, QString()}};
    bench.controller.prefs = [prefs] { return prefs; };
    std::vector<std::optional<QString>> tripleTaps;
    bench.controller.onTripleTap = [&](const QString&, const std::optional<QString>& next) {
        tripleTaps.push_back(next);
    };
    const qint64 logFrom = QFile(Log::url()).size();
    bench.holdThrough(speech("0880"));
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, 60))
        << logSince(logFrom).toStdString();
    const QString heard = bench.history.items().front().text;
    EXPECT_TRUE(bench.helper->waitForLine(QStringLiteral("text Memo: ") + heard, 10));
    EXPECT_EQ(bench.controller.lastTake()->language, QStringLiteral("en"));
    EXPECT_TRUE(bench.errors.empty()) << bench.errors.front().toStdString();

    // The tray's redo row.
    StatusMenuModel model;
    model.build(false, false);
    StatusMenuFacts facts;
    facts.prefs = prefs;
    facts.dictationArmed = true;
    facts.dictation = StatusMenuFacts::Dictation::warm;
    facts.redoLanguages = bench.controller.redoLanguages();
    model.refresh(facts);
    const auto* redo = model.row(QStringLiteral("redo"));
    ASSERT_TRUE(redo);
    for (const auto& row : redo->submenu) EXPECT_NE(row.represented.toString(), QStringLiteral("ko"));
    EXPECT_FALSE(redo->autoEnabled());

    // The triple tap declines rather than failing in Korean.
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.settlingTakes().empty(); }, 5));
    bench.controller.setSimulatedAudio(std::nullopt);
    bench.tripleTap([&] { return !tripleTaps.empty(); });
    ASSERT_FALSE(tripleTaps.empty()) << logSince(logFrom).toStdString();
    EXPECT_EQ(tripleTaps[0], std::nullopt);
    RunLoop::spin(0.5);
    // (Each tap starts a recording of its own, which this bed has no
    // microphone for; no refusal in Korean is among what it says.)
    for (const QString& e : bench.errors) EXPECT_FALSE(e.contains(QStringLiteral("not available"))) << e.toStdString();
    EXPECT_EQ(fieldText(*bench.helper), QStringLiteral("Memo: ") + heard);

    // The Settings pane names the language it cannot dictate, once.
    const QString note =
        SettingsWindow::languagesNoteText(prefs.dictationLanguages(), bench.whisper.decodableLanguages());
    EXPECT_EQ(note, QStringLiteral("Esc cancels. Korean can't be dictated on this computer."));
}

TEST(DesktopDictation, ATripleTapRedoesTheTakeInTheNextLanguageInPlaceOfTheLandedText) {
    // The recogniser is scripted (this machine decodes English only); the
    // field, the keys, the erase and the paste are real.
    auto* backend = new ScriptedSpeechBackend();
    {
        std::lock_guard g(backend->lock);
        backend->script.languages = {QStringLiteral("en"), QStringLiteral("ko")};
        backend->script.probabilities = std::map<QString, float>{{"en", 0.98f}, {"ko", 0.02f}};
        backend->script.decodes = {
            std::vector{ScriptedSpeechBackend::said(QStringLiteral("I already sent the report."))},
            std::vector{ScriptedSpeechBackend::said(QStringLiteral("보고서를 보냈어요."))}};
    }
    Bench bench(QStringLiteral("My name is Tove."), std::unique_ptr<SpeechModelBackend>(backend));
    Prefs prefs;
    prefs.liveTyping = false;
    prefs.languages = {LanguagePref{QStringLiteral("en-GB"), Provider::apple, QString()},
                       LanguagePref{QStringLiteral("ko-KR"), Provider::apple, QString()}};
    bench.controller.prefs = [prefs] { return prefs; };
    std::vector<std::pair<QString, std::optional<QString>>> tripleTaps;
    bench.controller.onTripleTap = [&](const QString& line, const std::optional<QString>& next) {
        tripleTaps.emplace_back(line, next);
    };
    const qint64 logFrom = QFile(Log::url()).size();
    bench.holdThrough(speech("0880"));
    ASSERT_TRUE(bench.helper->waitForLine(QStringLiteral("text My name is Tove. I already sent the report."), 30))
        << fieldText(*bench.helper).toStdString() << logSince(logFrom).toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.settlingTakes().empty(); }, 5));
    bench.controller.setSimulatedAudio(std::nullopt);

    bench.tripleTap([&] { return !tripleTaps.empty(); });
    ASSERT_FALSE(tripleTaps.empty()) << logSince(logFrom).toStdString();
    EXPECT_EQ(tripleTaps[0].second, QStringLiteral("ko")) << tripleTaps[0].first.toStdString();
    EXPECT_TRUE(bench.helper->waitForLine(QStringLiteral("text My name is Tove. 보고서를 보냈어요."), 30))
        << fieldText(*bench.helper).toStdString() << logSince(logFrom).toStdString();
    const QString log = logSince(logFrom);
    EXPECT_TRUE(log.contains(QStringLiteral("removed the 27-character take from the field"))) << log.toStdString();
    // The redone take replaced the old one in the history too.
    ASSERT_EQ(bench.history.items().size(), 1u);
    EXPECT_EQ(bench.history.items()[0].text, QStringLiteral("보고서를 보냈어요."));
    EXPECT_EQ(bench.controller.lastTake()->language, QStringLiteral("ko"));
}

// The menu's redo lands as a fresh take: where the caret is now, the old
// take left in the field, and its history entry in the old one's place.
TEST(DesktopDictation, ARedoFromTheMenuAddsTheNewTakeWhereTheCaretIsAndLeavesTheOldOne) {
    auto* backend = new ScriptedSpeechBackend();
    {
        std::lock_guard g(backend->lock);
        backend->script.languages = {QStringLiteral("en"), QStringLiteral("ko")};
        backend->script.probabilities = std::map<QString, float>{{"en", 0.98f}, {"ko", 0.02f}};
        const auto english = std::vector{ScriptedSpeechBackend::said(QStringLiteral("I already sent the report."))};
        const auto korean = std::vector{ScriptedSpeechBackend::said(QStringLiteral("보고서를 보냈어요."))};
        backend->script.decodes = {english, korean, english};
    }
    Bench bench(QStringLiteral("Notes:"), std::unique_ptr<SpeechModelBackend>(backend));
    Prefs prefs;
    prefs.languages = {LanguagePref{QStringLiteral("en-GB"), Provider::apple, QString()},
                       LanguagePref{QStringLiteral("ko-KR"), Provider::apple, QString()}};
    bench.controller.prefs = [prefs] { return prefs; };
    const qint64 logFrom = QFile(Log::url()).size();

    bench.holdThrough(speech("0880"));
    ASSERT_TRUE(bench.helper->waitForLine(QStringLiteral("text Notes: I already sent the report."), 30))
        << fieldText(*bench.helper).toStdString() << logSince(logFrom).toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.settlingTakes().empty(); }, 5));
    // Right after the take, with the field still ending with it: the old take
    // stays and the new one follows it.
    ASSERT_EQ(bench.controller.redoLanguages(), QStringList{QStringLiteral("ko")});
    bench.controller.redo(QStringLiteral("ko"));
    EXPECT_TRUE(
        bench.helper->waitForLine(QStringLiteral("text Notes: I already sent the report. 보고서를 보냈어요."), 30))
        << fieldText(*bench.helper).toStdString() << logSince(logFrom).toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.settlingTakes().empty(); }, 10));
    ASSERT_EQ(bench.history.items().size(), 1u);
    EXPECT_EQ(bench.history.items()[0].text, QStringLiteral("보고서를 보냈어요."));
    EXPECT_EQ(bench.controller.lastTake()->language, QStringLiteral("ko"));

    // The caret moved to the start of the field: the redo lands there.
    desktop::pressKey(QStringLiteral("Home"));
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const auto element = AXField::focused(bench.helper->pid());
            const auto read = element ? AXField::read(*element) : std::nullopt;
            return read && read->caret == 0;
        },
        10))
        << "the caret never went to the start";
    ASSERT_EQ(bench.controller.redoLanguages(), QStringList{QStringLiteral("en")});
    bench.controller.redo(QStringLiteral("en"));
    EXPECT_TRUE(bench.helper->waitForLine(
        QStringLiteral("text I already sent the report.Notes: I already sent the report. 보고서를 보냈어요."), 30))
        << fieldText(*bench.helper).toStdString() << logSince(logFrom).toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.settlingTakes().empty(); }, 10));
    ASSERT_EQ(bench.history.items().size(), 1u);
    EXPECT_EQ(bench.history.items()[0].text, QStringLiteral("I already sent the report."));
    EXPECT_TRUE(bench.errors.empty()) << bench.errors.front().toStdString();
    const QString log = logSince(logFrom);
    EXPECT_TRUE(log.contains(QStringLiteral("dictation: redo as ko (was en)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("dictation: redo as en (was ko)"))) << log.toStdString();
    // Only a triple tap deletes, and the log names what ran.
    EXPECT_FALSE(log.contains(QStringLiteral("triple-tap"))) << log.toStdString();
}
