// The voice key's read of the take just dictated, in the application with
// whisper: while a triple tap could still redo the take, the read's panel
// waits for the tap window first. Skipped where the whisper model is not
// installed (scripts/setup installs it).
#include <QDateTime>
#include <cstdio>

#include "desktop-app/app_fixture.h"
#include "recognition/WhisperProcessBackend.h"

using namespace apptest;

namespace {

// A whisper decode on a loaded machine can take minutes.
constexpr int kDecodeWait = 300;

// When the application first logged a line holding `text` after `from`.
std::optional<QDateTime> loggedAt(qint64 from, const QString& text) {
    QFile f(Log::url());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return std::nullopt;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (line.contains(text)) return QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return std::nullopt;
}

bool loggedSince(qint64 from, const QString& text) { return loggedAt(from, text).has_value(); }

}  // namespace

// A voice-key read of the take just dictated waits for a possible third tap
// before its panel shows. A reading that has ended by then (no sound output
// could be opened) is never shown and never takes the keys: the user types
// on in the field.
TEST_F(TheApplication, AVoiceKeyReadThatEndedBeforeItsPanelWasDueIsNeverShownNorTakesTheKeys) {
    if (!WhisperProcessBackend::installedAt(WhisperProcessBackend::defaultModelFolder(),
                                            WhisperProcessBackend::defaultPython()))
        GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    environment_.insert(QStringLiteral("QUORLINE_RECOGNISER"), QStringLiteral("whisper"));
    environment_.insert(QStringLiteral("SDL_DISKAUDIOFILE"), readingtest::homeRoot() + "/no-such-folder/played.raw");
    // Two dictation languages, so that a triple tap could still redo the
    // take; a system voice, which has its audio at once, reads.
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.languages = {LanguagePref{QStringLiteral("en-GB"), Provider::apple, QStringLiteral("gmw/en")},
                       LanguagePref{QStringLiteral("es-ES"), Provider::apple, QStringLiteral("roa/es")}};
    prefs.languagesConfirmed = true;
    prefs.separateShortcuts = false;
    prefs.voice = QStringLiteral("gmw/en");
    prefs.naturalVoicesAdopted = true;
    PrefsStore::save(prefs);
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    ASSERT_NO_FATAL_FAILURE(startPastOnboarding(60));
    ASSERT_NO_FATAL_FAILURE(waitForTheShortcutGrab());
    HelperWindow target({"--title", "Dictation Target", "--line-edit", "Notes:"});
    ASSERT_TRUE(target.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 10));
    ASSERT_NO_FATAL_FAILURE(holdTheVoiceKeyThroughTheRecording());
    const auto landed = target.waitForLine(QStringLiteral("text Notes: "), kDecodeWait);
    ASSERT_TRUE(landed) << "nothing landed: " << logTail().toStdString();

    const qint64 logFrom = QFile(Log::url()).size();
    desktop::tapKey(QStringLiteral("Alt_R"), 2, 50, 80);
    ASSERT_TRUE(desktop::waitUntil(
        [&] { return loggedSince(logFrom, QStringLiteral("reading: the loop — replaying the last insertion")); }, 10))
        << logTail().toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return loggedSince(logFrom, QStringLiteral("reader: no audio output")); }, 60))
        << logTail().toStdString();
    const auto asked = loggedAt(logFrom, QStringLiteral("reading: the loop"));
    const auto ended = loggedAt(logFrom, QStringLiteral("reader: no audio output"));
    ASSERT_TRUE(asked && asked->isValid() && ended && ended->isValid()) << logTail().toStdString();
    // The panel was due 0.35 s after the read was asked for.
    const qint64 endedAfter = asked->msecsTo(*ended);
    std::printf("[ reading  ] ended %lld ms after the read was asked for\n", static_cast<long long>(endedAfter));
    if (endedAfter < 350) {
        // The panel, whose title the failure ended with its message.
        const auto panelShown = [&] {
            for (const auto w : desktop::windowsOf(pid()))
                if (desktop::windowTitle(w).startsWith(QStringLiteral("Quorline \u2014 "))) return true;
            return false;
        };
        // Well past the wait for a third tap, no reading panel came up.
        EXPECT_FALSE(desktop::waitUntil(panelShown, 3)) << "the ended reading's panel came up: " << titles();
        EXPECT_EQ(desktop::activeWindowPid(), target.pid()) << titles();
    }
    // Shown before it ended or never, the keys are the field's.
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 20))
        << "the keys stayed with the ended reader: " << titles() << "; " << logTail().toStdString();
    expectTypingReaches(target, landed->mid(5));
}
