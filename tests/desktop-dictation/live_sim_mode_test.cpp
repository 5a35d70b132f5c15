// --live-sim on the test bed: a real take typed live into the fixture editor
// or a browser page reaches its match verdict with the user's clipboard
// untouched; Esc during the take leaves the field empty.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <csignal>

#include "desktop-dictation/TakeHelpers.h"
#include "desktop/Desktop.h"
#include "platform/files/Bundle.h"
#include "platform/queues/RunLoop.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

// A recording of seven seconds: long enough for live words on a loaded machine.
QStringList runLiveSim(const TempDir& home, const QStringList& options, int* status,
                       QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    const QString out = home.file(QStringLiteral("report.txt"));
    QFile::remove(out);
    env.insert("QUORLINE_TEST_HOME", home.path());
    const auto r = runQuorline(QStringList{"--live-sim", speech("0870"), "--out", out} + options, env, 180000);
    *status = r.status;
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return {r.err};
    return QString::fromUtf8(f.readAll()).split('\n');
}

}  // namespace

TEST(DesktopLiveSim, ATakeTypedLiveMatchesTheDecodedTextAndLeavesTheClipboardAlone) {
    TempDir home(QStringLiteral("quorline-live-sim-"));
    QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
    RunLoop::spin(0.2);
    int status = -1;
    const QStringList lines = runLiveSim(home, {}, &status);
    EXPECT_EQ(status, 0) << lines.join('\n').toStdString();
    ASSERT_GE(lines.size(), 6) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(), "models: en en, ko missing");
    EXPECT_TRUE(lines.contains("target: quorline-fixture-editor, field before: \"\""))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "MATCH") << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("before release: ")) << lines.join('\n').toStdString();
    EXPECT_NE(lines[lines.size() - 2], "before release: 0 chars typed live");
    EXPECT_FALSE(lines.contains("clipboard: the full text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("what the user copied"));
}

TEST(DesktopLiveSim, EscapeDuringTheTakeLeavesTheFieldEmpty) {
    TempDir home(QStringLiteral("quorline-live-sim-"));
    int status = -1;
    const QStringList lines = runLiveSim(home, {"--esc-at", "2.0"}, &status);
    EXPECT_EQ(status, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("user presses Esc")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "PASS — cancelled, field empty") << lines.join('\n').toStdString();
}

namespace {

// A scripted user action during or after the take, and what the mode must
// make of it.
struct ScriptedCase {
    const char* name;
    QStringList options;
    const char* reported;  // a line the action must report
    const char* verdict;
};

// Keeps the test's listed name free of the case's bytes.
void PrintTo(const ScriptedCase& c, std::ostream* out) { *out << c.name; }

class DesktopLiveSimAction : public ::testing::TestWithParam<ScriptedCase> {};

}  // namespace

TEST_P(DesktopLiveSimAction, ReachesItsPassingVerdict) {
    const ScriptedCase& c = GetParam();
    TempDir home(QStringLiteral("quorline-live-sim-"));
    int status = -1;
    const QStringList lines = runLiveSim(home, c.options, &status);
    const std::string all = lines.join('\n').toStdString();
    EXPECT_EQ(status, 0) << all;
    EXPECT_TRUE(lines.contains(QString::fromUtf8(c.reported))) << all;
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QString::fromUtf8(c.verdict)) << all;
}

INSTANTIATE_TEST_SUITE_P(
    Options, DesktopLiveSimAction,
    ::testing::Values(
        ScriptedCase{"HoldControl", {"--hold-control"}, "target: quorline-fixture-editor, field before: \"\"", "MATCH"},
        ScriptedCase{"EditAfterRelease",
                     {"--edit-after-release"},
                     "the field changed under the live text (a space doubled)",
                     "PASS — the field was left as it was after release"},
        ScriptedCase{"Armed", {"--arm"}, "hotkey listener armed", "MATCH"}),
    [](const ::testing::TestParamInfo<ScriptedCase>& info) { return std::string(info.param.name); });

// Switching away as soon as the first live words are in freezes live typing
// part-way. A frozen take leaves the pasteboard alone (the full text goes to
// the history only), so the stop verdict's clipboard half never holds and
// the mode judges it a failure.
TEST(DesktopLiveSim, SwitchingAwayStopsTypingPartWayAndLeavesTheClipboardAlone) {
    TempDir home(QStringLiteral("quorline-live-sim-"));
    int status = -1;
    const QStringList lines = runLiveSim(home, {"--switch-at", "0"}, &status);
    const std::string all = lines.join('\n').toStdString();
    ASSERT_TRUE(lines.contains("user switches to another application")) << all;
    const auto line = [&](const QString& head) {
        for (const QString& l : lines)
            if (l.startsWith(head)) return l.mid(head.size());
        return QStringLiteral("(missing)");
    };
    const QString whisper = line("whisper:   "), field = line("field:     ");
    EXPECT_NE(whisper, "(nothing)") << all;
    EXPECT_NE(whisper, "(missing)") << all;
    EXPECT_FALSE(field.isEmpty()) << all;
    EXPECT_NE(field, "?") << all;
    EXPECT_NE(field, whisper) << all;
    EXPECT_FALSE(lines.contains("clipboard: the full text")) << all;
    EXPECT_EQ(lines.last(), "FAIL — expected a stop and the clipboard") << all;
    EXPECT_EQ(status, 1) << all;
}

// A browser named with --app gets a page with one text area, typed into
// live like any editor; its field is read back from Chromium's tree.
TEST(DesktopLiveSim, ATakeTypedLiveIntoABrowserPageMatches) {
    TempDir home(QStringLiteral("quorline-live-sim-"));
    auto env = QProcessEnvironment::systemEnvironment();
    // The browser's profile goes with the test home.
    env.insert("XDG_CONFIG_HOME", home.file("config"));
    env.insert("XDG_CACHE_HOME", home.file("cache"));
    int status = -1;
    const QStringList lines = runLiveSim(home, {"--app", "com.google.Chrome"}, &status, env);
    // The browser stays open, as an application the user named would.
    if (const auto browser = desktop::waitForWindow(QStringLiteral("Quorline live typing test - Chromium"), 2))
        if (const auto pid = desktop::windowPid(*browser)) {
            ::kill(*pid, SIGTERM);
            desktop::waitUntil([&] { return ::kill(*pid, 0) != 0; }, 10);
        }
    const std::string all = lines.join('\n').toStdString();
    EXPECT_EQ(status, 0) << all;
    EXPECT_TRUE(lines.contains("target: com.google.Chrome, field before: \"\"")) << all;
    ASSERT_GE(lines.size(), 2) << all;
    EXPECT_NE(lines[lines.size() - 2], "before release: 0 chars typed live") << all;
    EXPECT_EQ(lines.last(), "MATCH") << all;
}

// Any other application named with --app is brought forward from behind
// another window when it runs, found by its window's class.
TEST(DesktopLiveSim, ARunningApplicationNamedWithAppIsBroughtForwardAndTypedInto) {
    QProcess editor;
    editor.start(Bundle::executableDir() + "/quorline-fixture-editor", {"Editor behind"});
    ASSERT_TRUE(desktop::waitForWindow(QStringLiteral("Editor behind"), 15));
    desktop::HelperWindow front({"--title", "In front", "--line-edit", ""});
    ASSERT_TRUE(front.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == front.pid(); }, 10));

    TempDir home(QStringLiteral("quorline-live-sim-"));
    int status = -1;
    const QStringList lines = runLiveSim(home, {"--app", "quorline-fixture-editor"}, &status);
    const std::string all = lines.join('\n').toStdString();
    EXPECT_EQ(status, 0) << all;
    EXPECT_TRUE(lines.contains("target: quorline-fixture-editor, field before: \"\"")) << all;
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "MATCH") << all;
    editor.kill();
    editor.waitForFinished(3000);
}

// An application that is not installed never comes to the front, and
// nothing is typed.
TEST(DesktopLiveSim, AnApplicationThatIsNotInstalledIsNeverTypedInto) {
    TempDir home(QStringLiteral("quorline-live-sim-"));
    int status = -1;
    const QStringList lines = runLiveSim(home, {"--app", "com.apple.Safari"}, &status);
    EXPECT_EQ(status, 3) << lines.join('\n').toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("com.apple.Safari did not come to the front (front: "))
        << lines.last().toStdString();
    EXPECT_TRUE(lines.last().endsWith(") — nothing typed")) << lines.last().toStdString();
}

namespace {

// An `ibus` command standing in for IBus: it logs every call, and either
// offers the Hangul engine or, like IBus without its daemon, fails.
void writeFakeIBus(const TempDir& dir, bool hasHangul) {
    QDir().mkpath(dir.file("bin"));
    QFile script(dir.file("bin/ibus"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls\"\n");
    script.write(hasHangul ? "case \"$1\" in\n"
                             "  list-engine) printf 'xkb:us::eng\\nhangul\\n' ;;\n"
                             "  engine) [ -n \"$2\" ] || echo xkb:us::eng ;;\n"
                             "esac\n"
                           : "echo \"Can't connect to IBus.\" >&2\nexit 1\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

// --korean-input selects IBus's Hangul engine for the take and puts the
// user's engine back at the end; without it the run says so and goes on.
TEST(DesktopLiveSim, KoreanInputSelectsTheHangulEngineOrSaysItIsMissingAndGoesOn) {
    for (const bool hasHangul : {true, false}) {
        SCOPED_TRACE(hasHangul ? "with the Hangul engine" : "without IBus");
        TempDir home(QStringLiteral("quorline-live-sim-"));
        writeFakeIBus(home, hasHangul);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", home.file("bin") + ":" + env.value("PATH"));
        int status = -1;
        const QStringList lines = runLiveSim(home, {"--korean-input"}, &status, env);
        const std::string all = lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(hasHangul
                                       ? QStringLiteral("input source: 2-Set Korean")
                                       : QStringLiteral("input source: 한국어 2-Set is not enabled on this computer")))
            << all;
        EXPECT_EQ(status, 0) << all;
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), "MATCH") << all;
        QFile calls(home.file("bin/calls"));
        ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
        const QStringList made = QString::fromUtf8(calls.readAll()).trimmed().split('\n');
        if (hasHangul) {
            EXPECT_TRUE(made.contains("engine hangul")) << made.join(" | ").toStdString();
            EXPECT_EQ(made.last(), "engine xkb:us::eng") << made.join(" | ").toStdString();
        } else {
            EXPECT_FALSE(made.contains("engine hangul")) << made.join(" | ").toStdString();
        }
    }
}
