// Settings open in the running application while the voice and speed change
// elsewhere (a later launch with --voice and --speed): the window shows the
// new values at once, and a click on one of its controls saves that control
// alone, the new voice and speed kept.
#include <QFile>
#include <QProcess>
#include <algorithm>

#include "desktop-app/app_fixture.h"

using namespace apptest;

namespace {

nlohmann::json savedConfig() {
    QFile file(PrefsStore::path());
    if (!file.open(QIODevice::ReadOnly)) return nlohmann::json::object();
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

bool holds(const nlohmann::json& config, const char* voice, double speed) {
    return config.is_object() && config.value("voice", "") == voice && config.value("speed", 0.0) == speed &&
           config["languages"].is_array() && !config["languages"].empty() &&
           config["languages"][0].value("voice", "") == voice;
}

// An element of the application showing `text` as its name or its value.
std::optional<Found> waitForShown(pid_t pid, const QString& text, double seconds = 20) {
    std::optional<Found> found;
    desktop::waitUntil(
        [&] {
            found = findElement(pid, [&](const AccessibleElement& e) {
                for (const char* attribute : {"AXTitle", "AXValue"})
                    if (AccessibleTree::stringAttribute(e, QString::fromLatin1(attribute)) == text) return true;
                return false;
            });
            return bool(found);
        },
        seconds);
    return found;
}

// Every name shown, for a failure's message.
QString shownNames(pid_t pid) {
    QStringList names;
    findElement(pid, [&](const AccessibleElement& e) {
        names << AccessibleTree::stringAttribute(e, QStringLiteral("AXTitle")).value_or(QString());
        return false;
    });
    return names.join(QStringLiteral(", "));
}

}  // namespace

TEST_F(TheApplication, SettingsShowsAVoiceAndSpeedChangedElsewhereAndItsNextEditKeepsThem) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    prefs.voice = QStringLiteral("am_michael");
    prefs.languages = {LanguagePref{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("am_michael")}};
    prefs.speed = 1.5;
    prefs.toggleDictation = false;
    PrefsStore::save(prefs);
    start({"--settings", "dictation"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    ASSERT_TRUE(desktop::waitForWindow(QStringLiteral("Quorline Settings"), 30)) << titles();
    const auto toggle = waitForNamed(pid(), QStringLiteral("Toggle"));
    ASSERT_TRUE(toggle) << "no Toggle segment in Settings";

    // The change made elsewhere, as a user makes it from a terminal.
    QProcess later;
    later.setProcessEnvironment(environment_);
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    later.start(Bundle::executableDir() + "/Quorline", {"--speed", "2", "--voice", "bf_emma", "--text", "hi"});
    ASSERT_TRUE(later.waitForFinished(30000));
    ASSERT_TRUE(desktop::waitUntil([] { return holds(savedConfig(), "bf_emma", 2.0); }, 30))
        << savedConfig().dump() << "\n"
        << logTail().toStdString();

    clickAt(toggle->frame);
    ASSERT_TRUE(desktop::waitUntil([] { return savedConfig().value("toggleDictation", false); }, 20))
        << "the click on Toggle was not saved: " << savedConfig().dump();
    const nlohmann::json config = savedConfig();
    EXPECT_TRUE(holds(config, "bf_emma", 2.0)) << "Settings undid the change: " << config.dump();

    // The window shows them. Read Aloud's speed pop-up, opened with a click
    // and moved one down with the keyboard, chooses the speed after the one
    // it shows; the Languages pane names the voice.
    const auto readAloud = waitForNamed(pid(), QStringLiteral("Read Aloud"));
    ASSERT_TRUE(readAloud);
    clickAt(readAloud->frame);
    // The pop-up is named by the speed it shows (its hidden list has no frame).
    const auto speed = waitForShown(pid(), speedTitle(2.0));
    ASSERT_TRUE(speed) << "Read Aloud does not show " << speedTitle(2.0).toStdString() << ": "
                       << shownNames(pid()).toStdString();
    const auto listShown = [&] {
        for (const auto& w : desktop::mappedWindowsOf(pid()))
            if (w.overrideRedirect && !w.embedded && w.geometry.height > 100) return true;
        return false;
    };
    clickAt(speed->frame);
    ASSERT_TRUE(desktop::waitUntil(listShown, 10)) << "the speed list did not open";
    desktop::pressKey(QStringLiteral("Down"));
    desktop::pressKey(QStringLiteral("Return"));
    const auto& speeds = kSpeeds();
    const double after = *std::upper_bound(speeds.begin(), speeds.end(), 2.0);
    EXPECT_TRUE(desktop::waitUntil([&] { return savedConfig().value("speed", 0.0) == after; }, 20))
        << "Read Aloud did not show 2x: the speed after it is " << after << ", saved " << savedConfig().dump();
    EXPECT_EQ(savedConfig().value("voice", ""), "bf_emma");
    const auto languages = waitForNamed(pid(), QStringLiteral("Languages"));
    ASSERT_TRUE(languages);
    clickAt(languages->frame);
    EXPECT_TRUE(waitForShown(pid(), QStringLiteral("Emma"))) << "the Languages pane does not show Emma";
}
