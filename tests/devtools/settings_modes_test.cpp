// --prefs-check, --terms-check and --paths print the lines a developer reads,
// from the settings and locations of the test home they run in; and the
// chain's release gating.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "DevModeRun.h"
#include "core/Constants.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "recognition/WhisperModel.h"
#include "shell/Terms.h"
#include "shell/app/DevModes.h"
#include "support/TempDir.h"

namespace {

// This process reads its constants under the same test home the child gets.
const TempDir& home() {
    // The lambda runs once, on the first call, and points QUORLINE_TEST_HOME at the new folder;
    // later calls return the same one. The object is never deleted, so the reference stays valid
    // until the process ends, whichever test runs first.
    static const TempDir* h = [] {
        auto* d = new TempDir(QStringLiteral("quorline-devmodes-"));
        qputenv("QUORLINE_TEST_HOME", d->path().toLocal8Bit());
        return d;
    }();
    return *h;
}

// Replaces the whole file, so no key from an earlier call survives. The QFile closes when the
// function returns, which puts the JSON on disk before a child is started. A failed ASSERT_TRUE
// ends only this helper, and it compiles here because the function returns void.
void writeSettings(const QByteArray& json) {
    home();  // the test home before any location is first read
    QDir().mkpath(PrefsStore::dir());
    QFile f(PrefsStore::path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
}

}  // namespace

TEST(SettingsModes, PathsPrintsTwelveLabelledLocationsOfTheTestHome) {
    const ModeRun r = runMode({"--paths"}, home().path());
    ASSERT_EQ(r.status, 0) << r.errors.toStdString();
    // Apart from the variant, the values come from the same functions this process uses, so the
    // comparison checks the labels, their order and that the child resolves the same locations.
    const QStringList expected = {
        "variant:       dev",
        "bundle id:     " + kBundleID(),
        "config dir:    " + PrefsStore::dir(),
        "config file:   " + PrefsStore::path(),
        "support dir:   " + kSupportDir(),
        "socket:        " + kSocketPath(),
        "venv python:   " + kVenvPython(),
        "whisper model: " + WhisperModel::path(),
        "log:           " + Log::url(),
        "engine agent:  " + kEngineAgentLabel(),
        "agent plist:   " + kEngineAgentPlist(),
        "engine http:   " + kEngineHTTP(),
    };
    EXPECT_EQ(r.lines, expected);
    // Parent and child could agree on a wrong folder; this ties the support directory to the test
    // home.
    EXPECT_TRUE(kSupportDir().startsWith(home().path()));
}

TEST(SettingsModes, PrefsCheckPrintsTheDecodedSettingsInFourLines) {
    writeSettings(R"({"voice":"bf_emma","speed":1.5,"panelOpacity":0.85,"showInDock":false,"renderMarkdown":true,
        "dictationLanguage":"en","vocabularyEntries":[{"term":"Qt","say":"cute","lang":""},{"term":"GIF","say":"","lang":""}],
        "languages":[{"code":"en-GB","provider":"kokoro","voice":"bf_emma"},{"code":"ja-JP","provider":"kokoro","voice":"jf_alpha"}],
        "languagesConfirmed":true})");
    const ModeRun r = runMode({"--prefs-check"}, home().path());
    ASSERT_EQ(r.status, 0) << r.errors.toStdString();
    // The JSON sets no voice key, so its label is read from the same file here instead of being
    // written into the test.
    const Prefs p = PrefsStore::loadReadOnly();
    ASSERT_EQ(r.lines.size(), 4) << r.lines.join('\n').toStdString();
    // The count takes in both vocabulary entries, including "GIF" with its empty "say".
    EXPECT_EQ(r.lines[0], "voice=bf_emma speed=1.5 vocab=2");
    // The JSON holds one dictation language, "en", and the languages en-GB and ja-JP; the printed
    // list has the codes without region and "en" once.
    EXPECT_EQ(r.lines[1], "dictationLanguage=en (legacy) dictationLanguages=en,ja voiceKey=" + p.voiceKey.label);
    EXPECT_EQ(r.lines[2], "renderMarkdown=true opacity=0.85 dock=false");
    EXPECT_EQ(r.lines[3], "languages: en-GB/kokoro/bf_emma, ja-JP/kokoro/jf_alpha");

    writeSettings(R"({"languages":[],"speed":1.0})");
    const ModeRun empty = runMode({"--prefs-check"}, home().path());
    ASSERT_EQ(empty.lines.size(), 4);
    // The speed keeps its decimal, "1.0" and not "1". The file names no voice, so the start of the
    // line is left open.
    EXPECT_TRUE(empty.lines[0].contains(" speed=1.0 vocab=0")) << empty.lines[0].toStdString();
    // The settings file is shared by the tests of this process, so it is removed to keep these
    // values out of the next one.
    QFile::remove(PrefsStore::path());
}

TEST(SettingsModes, TermsCheckPrintsShippedAndAcceptedVersions) {
    home();
    // Without a settings file there is no accepted version, which is the state the first check
    // needs.
    QFile::remove(PrefsStore::path());
    const std::optional<QString> bundled = Terms::version();
    const QString shipped = bundled.value_or("missing");
    const ModeRun fresh = runMode({"--terms-check"}, home().path());
    ASSERT_EQ(fresh.status, 0);
    EXPECT_EQ(fresh.lines, QStringList({"bundled=" + shipped + " accepted=none at=- needsAcceptance=true"}));

    // Skipping returns from the test here, after the fresh case has been checked, and keeps the
    // lines below from dereferencing an empty optional.
    if (!bundled) GTEST_SKIP() << "NOTICE: this build ships no terms version; the accepted case was not run";
    // The accepted version is the shipped one itself, so the test needs no change when the terms
    // get a new version.
    writeSettings(QByteArray(R"({"acceptedTermsVersion":")") + bundled->toUtf8() +
                  R"(","acceptedTermsAt":"2026-12-01T10:00:00Z"})");
    const ModeRun accepted = runMode({"--terms-check"}, home().path());
    EXPECT_EQ(accepted.lines, QStringList({"bundled=" + shipped + " accepted=" + *bundled +
                                           " at=2026-12-01T10:00:00Z needsAcceptance=false"}));
    QFile::remove(PrefsStore::path());
}

TEST(DevModeChain, TheReleaseVariantSkipsItsGatedModes) {
    const QString program = "Quorline";
    struct Case {
        QStringList arguments;
        const char* dev;      // the flag chosen in the development variant ("" for none)
        const char* release;  // and in the release variant
    };
    // The order of the chain decides, not the order of the arguments: "--paths --terms-check"
    // picks --terms-check. Flags match as whole words, so "--prefs-checks" and "--path" pick
    // nothing. Where release skips a gated mode the search goes on, so "--render-mixed /tmp/out
    // --stitch-test" gives --stitch-test there, and a gated flag on its own gives none.
    const Case cases[] = {
        {{"--connect-pill-png", "/tmp/out", "--paths"}, "--connect-pill-png", "--paths"},
        {{"--connect-consent-png", "/tmp/out"}, "--connect-consent-png", ""},
        {{"--connect-consent-png"}, "", ""},  // a value-required flag as the last argument
        {{"--prefs-check", "--terms-check"}, "--prefs-check", "--prefs-check"},
        {{"--paths", "--terms-check"}, "--terms-check", "--terms-check"},
        {{"--prefs-checks", "--path"}, "", ""},
        {{"--render-mixed", "/tmp/out", "--stitch-test"}, "--render-mixed", "--stitch-test"},
        {{"--render-mixed"}, "", ""},
        {{"--install-extra", "--dictate"}, "--install-extra", "--install-extra"},  // any value, even a flag
        {{"--dictate", "--install-extra"}, "--dictate", "--dictate"},            // last: no value, no match
        {{"--languages", "--voice-menu"}, "--voice-menu", "--voice-menu"},
    };
    for (const Case& c : cases) {
        // The program name fills the first place, as in a real argument list.
        const QStringList args = QStringList{program} + c.arguments;
        for (bool release : {false, true}) {
            // The variant is a parameter, so one build checks both columns of the table.
            const auto chosen = DevModes::choose(args, release);
            const QString want = QString::fromLatin1(release ? c.release : c.dev);
            // No choice gives a null QString and the table's "" an empty one; Qt's == treats the
            // two as equal.
            EXPECT_EQ(chosen ? chosen->flag : QString(), want)
                << args.join(' ').toStdString() << (release ? " release" : " dev");
        }
    }
}
