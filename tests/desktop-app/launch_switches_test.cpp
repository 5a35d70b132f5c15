// What a launch on the command line asks of the running application: a voice
// or speed is kept only when it can be read with (the launch says why not
// and fails),
// and "--settings" and "--home" open what they name however Quorline was
// started.
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

namespace {

struct Launch {
    int status = -1;
    QString errors;
};

// A second launch with `arguments` (and `input` on its standard input), its
// standard error kept.
Launch launchAgain(const QProcessEnvironment& environment, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(Bundle::executableDir() + "/Quorline", arguments);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

}  // namespace

TEST_F(TheApplication, ALaunchVoiceOrSpeedThatCannotBeReadWithIsNotKeptAndTheLaunchSaysSo) {
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    const QString voice = prefs.voice;
    const double speed = prefs.speed;

    // Standard input with no text to read: the launch says why and ends,
    // from a cold start as when the application runs.
    const QByteArray garbageBytes("\xff\xfe\x00\x81 binary", 11);
    const Launch cold = launchAgain(environment_, {"--stdin"}, garbageBytes);
    EXPECT_EQ(cold.status, 1) << "the launch went on: " << titles();
    EXPECT_TRUE(cold.errors.contains("not UTF-8 text, so nothing is read")) << cold.errors.toStdString();

    // A speed the reader cannot play: said, and the launch fails, from a
    // cold start as when the application runs (below).
    const Launch fast = launchAgain(environment_, {"--speed", "9"});
    EXPECT_EQ(fast.status, 1) << "the launch went on: " << titles();
    EXPECT_TRUE(fast.errors.contains("speed 9")) << fast.errors.toStdString();

    // From a cold start: a voice the engine does not list is refused once it
    // has answered, and the settings keep the stored voice and speed.
    const auto refusals = [] {
        QFile log(Log::url());
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("launch: no voice \"bogus_voice\" is installed")
                                             : qsizetype(0);
    };
    start({"--voice", "bogus_voice"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    ASSERT_TRUE(desktop::waitUntil([] { return !PrefsStore::loadReadOnly().acceptedTermsAt.isEmpty(); }, 10));
    EXPECT_TRUE(desktop::waitUntil([&] { return refusals() == 1; }, 60)) << logTail().toStdString();
    EXPECT_TRUE(desktop::waitUntil([&] { return PrefsStore::loadReadOnly().voice == voice; }, 10))
        << PrefsStore::loadReadOnly().voice.toStdString();
    EXPECT_EQ(PrefsStore::loadReadOnly().speed, speed);

    // Handed to the running application, which knows the engine's voices:
    // each refused value is said on the launch's own terminal, and the
    // launch fails.
    const Launch bogus = launchAgain(environment_, {"--voice", "bogus_voice", "--home"});
    EXPECT_EQ(bogus.status, 1);
    EXPECT_TRUE(bogus.errors.contains("no voice \"bogus_voice\" is installed; the saved voice stays"))
        << bogus.errors.toStdString();
    const Launch tooFast = launchAgain(environment_, {"--speed", "9", "--home"});
    EXPECT_EQ(tooFast.status, 1);
    EXPECT_TRUE(tooFast.errors.contains("speed 9")) << tooFast.errors.toStdString();
    EXPECT_EQ(PrefsStore::loadReadOnly().voice, voice) << logTail().toStdString();
    EXPECT_EQ(PrefsStore::loadReadOnly().speed, speed);
    // A speed that is no number is simply absent.
    const Launch word = launchAgain(environment_, {"--speed", "fast", "--home"});
    EXPECT_EQ(word.status, 0);
    EXPECT_FALSE(word.errors.contains("speed")) << word.errors.toStdString();

    // A voice the list offers and a speed the reader plays are kept from then on.
    const Launch good = launchAgain(environment_, {"--voice", "bm_george", "--speed", "1.5", "--home"});
    EXPECT_EQ(good.status, 0);
    EXPECT_FALSE(good.errors.contains("Quorline:")) << good.errors.toStdString();
    EXPECT_TRUE(desktop::waitUntil([] { return PrefsStore::loadReadOnly().voice == QStringLiteral("bm_george"); }, 10))
        << PrefsStore::loadReadOnly().voice.toStdString() << "; " << logTail().toStdString();
    EXPECT_EQ(PrefsStore::loadReadOnly().speed, 1.5);

    struct StdinCase {
        QByteArray input;
        const char* said;
    };
    const StdinCase unreadable[] = {{garbageBytes, "not UTF-8 text, so nothing is read"},
                                    {QByteArray(" \n\t"), "held no text, so nothing is read"}};
    for (const StdinCase& c : unreadable) {
        const Launch launch = launchAgain(environment_, {"--stdin"}, c.input);
        EXPECT_EQ(launch.status, 1);
        EXPECT_TRUE(launch.errors.contains(c.said)) << launch.errors.toStdString();
    }
}

// The voice given on the command line is the one that reads, at a first
// launch and when handed to the running application. The first launch is a
// fresh install's: the engine not running yet and no voice list kept, so
// only the engine, once started, can say the voice is there.
TEST_F(TheApplication, AVoiceGivenAtLaunchIsTheVoiceThatReads) {
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    const LanguagePref spanish{QStringLiteral("es-ES"), Provider::kokoro, QStringLiteral("ef_dora")};
    prefs.languages = {{QStringLiteral("en-GB"), Provider::kokoro, QStringLiteral("bf_emma")}, spanish};
    PrefsStore::save(prefs);
    // The voice becomes the voice of its language where that language is in
    // the list: English stays first and Spanish second.
    const auto languagesAre = [](const std::vector<LanguagePref>& wanted) {
        return desktop::waitUntil([&] { return PrefsStore::loadReadOnly().languages == wanted; }, 10);
    };
    readingtest::stopEngine();
    ASSERT_FALSE(readingtest::enginePid() && ::kill(*readingtest::enginePid(), 0) == 0);
    QFile::remove(kSupportDir() + "/languages.json");
    // How often the engine was asked to speak with `voice`.
    const auto spokenWith = [](const char* voice) {
        QFile log(kSupportDir() + "/tts.log");
        return log.open(QIODevice::ReadOnly) ? log.readAll().count(QByteArray("characters with ") + voice + '\n')
                                             : qsizetype(0);
    };
    const qsizetype george = spokenWith("bm_george"), michael = spokenWith("am_michael");
    start({"--voice", "bm_george", "--text", "A first line, read with the voice given."});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    EXPECT_TRUE(desktop::waitUntil([&] { return spokenWith("bm_george") > george; }, 120))
        << "not read with bm_george: " << logTail().toStdString();
    EXPECT_TRUE(languagesAre({{QStringLiteral("en-GB"), Provider::kokoro, QStringLiteral("bm_george")}, spanish}));

    const Launch again = launchAgain(environment_, {"--voice", "am_michael", "--text", "And a second line."});
    EXPECT_EQ(again.status, 0) << again.errors.toStdString();
    EXPECT_TRUE(desktop::waitUntil([&] { return spokenWith("am_michael") > michael; }, 120))
        << "not read with am_michael: " << logTail().toStdString();
    // An American voice takes the British English's place, still first.
    EXPECT_TRUE(languagesAre({{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("am_michael")}, spanish}));
}

TEST_F(TheApplication, ASecondLaunchOpensSettingsAtItsPaneAndHomeKeepsItsSize) {
    desktop::TrayHost tray;  // else the no-tray notice would come up
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    start({"--home"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::WindowId> home;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(home = window(QStringLiteral("Quorline"))); }, 30))
        << "Home did not open: " << titles() << "; " << logTail().toStdString();
    // Home settles at the height its rows need.
    std::optional<desktop::Geometry> fitted;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const auto now = desktop::windowGeometry(*home);
            const bool settled = now && fitted && now->height == fitted->height && now->height > 240;
            fitted = now;
            return settled;
        },
        10));

    // "--home" while Home shows, then "--settings dictation": Settings
    // opens (not Home), and by then the first request has been handled too.
    ASSERT_EQ(launchAgain(environment_, {"--home"}).status, 0);
    ASSERT_EQ(launchAgain(environment_, {"--settings", "dictation"}).status, 0);
    EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Quorline Settings"))); }, 20))
        << "no Settings window: " << titles() << "; " << logTail().toStdString();
    // Home kept the height its rows need.
    const auto after = desktop::windowGeometry(*home);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->height, fitted->height);
}
