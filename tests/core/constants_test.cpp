/*
 * Checks how the application's identity, folders, port, speeds, colours and resource paths are
 * derived, and how opening an address in a browser reports its outcome. The rules take the variant
 * and the environment values as arguments, so one development build can test the release answers
 * too; the functions without such arguments answer for the running build. In the table of homes
 * and ports, the result of testHome feeds enginePort and supportDir. The browser test starts real
 * child processes and needs the event loop to turn before an answer arrives.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

#include "core/Constants.h"
#include "platform/files/Bundle.h"
#include "platform/queues/RunLoop.h"

using namespace ConstantRules;

// Only the whole identifier counts: a longer one, a shorter one and none at all are each taken as
// development.
TEST(Constants, VariantFollowsTheExactReleaseIdentifier) {
    EXPECT_TRUE(isReleaseIdentifier(QString("com.quorline.app")));
    EXPECT_FALSE(isReleaseIdentifier(QString("com.quorline.app.dev")));
    EXPECT_FALSE(isReleaseIdentifier(QString("com.quorline.ap")));
    EXPECT_FALSE(isReleaseIdentifier(std::nullopt));
    // This build is the development variant (the CMake default).
    EXPECT_FALSE(kIsReleaseVariant());
    EXPECT_EQ(kBundleID(), "com.quorline.app.dev");
    EXPECT_EQ(kVariantSuffix(), " Dev");
    EXPECT_EQ(kVariantSlug(), "-dev");
}

// The release variant ignores both environment values. In development an empty home counts as
// none, and without a home the port value is ignored and 8788 used. With a home the port value is
// parsed: a sign is accepted, so "+9001" gives 9001 and "-1" gives -1, but a letter, a leading
// blank, an empty text or a number too large for an int falls back to 8789.
TEST(Constants, TestHomePortAndSupportFolderRules) {
    struct Case {
        bool release;
        std::optional<QString> homeEnv;
        std::optional<QString> portEnv;
        std::optional<QString> home;
        int port;
        QString support;
    };
    // The base folder for user data, which matters only without a test home; with one, the support
    // folder lies inside that home.
    const QString as = "/h/.local/share";
    const Case cases[] = {
        {true, QString("/t"), QString("9000"), std::nullopt, 8787, "/h/.local/share/Quorline"},
        {false, std::nullopt, QString("9000"), std::nullopt, 8788, "/h/.local/share/Quorline Dev"},
        {false, QString(""), QString("9000"), std::nullopt, 8788, "/h/.local/share/Quorline Dev"},
        {false, QString("/t"), QString("9000"), QString("/t"), 9000, "/t/support"},
        {false, QString("/t"), QString("+9001"), QString("/t"), 9001, "/t/support"},
        {false, QString("/t"), QString("-1"), QString("/t"), -1, "/t/support"},
        {false, QString("/t"), QString("90a"), QString("/t"), 8789, "/t/support"},
        {false, QString("/t"), QString(" 9000"), QString("/t"), 8789, "/t/support"},
        {false, QString("/t"), QString(""), QString("/t"), 8789, "/t/support"},
        {false, QString("/t"), QString("+"), QString("/t"), 8789, "/t/support"},
        {false, QString("/t"), QString("99999999999"), QString("/t"), 8789, "/t/support"},
        {false, QString("/t"), std::nullopt, QString("/t"), 8789, "/t/support"},
    };
    for (const Case& c : cases) {
        auto home = testHome(c.release, c.homeEnv);
        SCOPED_TRACE((c.homeEnv.value_or("<none>") + " " + c.portEnv.value_or("<none>")).toStdString());
        EXPECT_EQ(home, c.home);
        // Takes the home worked out above rather than the expected one, so the rules are tested
        // chained together.
        EXPECT_EQ(enginePort(c.release, home, c.portEnv), c.port);
        EXPECT_EQ(supportDir(c.release, home, as), c.support);
    }
}

TEST(Constants, TestRunWithATestHomeOrTheUnitTestFlag) {
    // Either sign is enough by itself. The flag must match a whole argument, so "--unit-tests" and
    // "unit-test" do not count.
    EXPECT_TRUE(isTestRun(std::nullopt, {"Quorline", "--unit-test"}));
    EXPECT_TRUE(isTestRun(QString("/t"), {"Quorline"}));
    EXPECT_FALSE(isTestRun(std::nullopt, {"Quorline", "--unit-tests", "unit-test"}));
}

TEST(Constants, SpeedsAndTheirTitles) {
    const auto& s = kSpeeds();
    // Stops the test on a wrong count, since the checks below index up to 21. The values checked
    // fit steps of 0.1 up to 2.0 at index 15, of 0.25 up to 3.0 at index 19, then of 0.5. They are
    // compared exactly, so a rounding difference in the last bit fails.
    ASSERT_EQ(s.size(), 22u);
    EXPECT_EQ(s[10], 1.5);
    EXPECT_EQ(s[6], 1.1);  // the literal, not 1.0 + 0.1
    EXPECT_EQ(s[15], 2.0);
    EXPECT_EQ(s[16], 2.25);
    EXPECT_EQ(s[19], 3.0);
    EXPECT_EQ(s[20], 3.5);
    EXPECT_EQ(s[21], 4.0);
    const std::pair<double, const char*> titles[] = {
        {1.0, "1x"}, {2.25, "2.25x"}, {0.5, "0.5x"}, {1.25, "1.25x"}, {4.0, "4x"}};
    for (auto [speed, title] : titles) EXPECT_EQ(speedTitle(speed), QString(title));
    // A user locale with a decimal comma does not change the title.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(speedTitle(1.5), "1.5x");
    // The locale belongs to the whole process, so it is put back for the tests that follow; a
    // failed EXPECT above does not skip this.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(Constants, BundledResourceFallsBackOnlyInTheDevelopmentVariant) {
    // An empty third argument means that no bundled file was found, and the source tree under the
    // fourth is used. A path that was found wins, as the next check shows.
    EXPECT_EQ(ConstantRules::bundledResource(false, "missing.sh", "", "/src"), "/src/engine/missing.sh");
    EXPECT_EQ(ConstantRules::bundledResource(false, "x.py", "/app/resources/engine/x.py", "/src"),
              "/app/resources/engine/x.py");
    // A release answer stays inside the resources folder even when the file is missing, so it
    // never points into a source tree.
    const QString rel = ConstantRules::bundledResource(true, "missing.sh", "", "/src");
    EXPECT_FALSE(rel.startsWith("/src"));
    EXPECT_TRUE(rel.startsWith(Bundle::resourcesDir()));
    // The short form takes the current directory as the source tree, so its answer depends on
    // where the tests are started.
    EXPECT_EQ(bundledResource("no-such-file.txt"), QDir::currentPath() + "/engine/no-such-file.txt");
    // The recogniser's files have a folder of their own, in either variant.
    EXPECT_EQ(ConstantRules::bundledResource(false, "missing.py", "", "/src", kRecogniserFolder),
              "/src/recogniser/missing.py");
    EXPECT_EQ(ConstantRules::bundledResource(true, "missing.py", "", "/src", kRecogniserFolder),
              Bundle::resourcesDir() + "/recogniser/missing.py");
    // These must exist as real files, bundled or in the recogniser folder under the current
    // directory.
    EXPECT_TRUE(QFileInfo(bundledResource("whisper_server.py", kRecogniserFolder)).isFile());
    EXPECT_TRUE(QFileInfo(bundledResource("fetch-whisper.sh", kRecogniserFolder)).isFile());
}

// Release takes the installed folder, or the fixed /usr/lib path when that is empty, and ignores
// the environment. Development ignores the installed folder: a non-empty environment value wins,
// otherwise the /opt path is used.
TEST(Constants, SpeechPartsComeFromThePackageInTheReleaseVariantOnly) {
    struct Case {
        bool release;
        const char* installed;
        std::optional<QString> env;
        const char* expected;
    } cases[] = {
        {true, "/usr/lib/quorline/whisper", QString("/home/dev/whisper"), "/usr/lib/quorline/whisper"},
        {true, "/tmp/root/usr/lib/quorline/whisper", std::nullopt, "/tmp/root/usr/lib/quorline/whisper"},
        {true, "", QString("/home/dev/whisper"), "/usr/lib/quorline/whisper"},  // not run from an install
        {false, "/usr/lib/quorline/whisper", QString("/home/dev/whisper"), "/home/dev/whisper"},
        {false, "/usr/lib/quorline/whisper", QString(""), "/opt/quorline/whisper"},
        {false, "", std::nullopt, "/opt/quorline/whisper"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstantRules::speechPartDir(c.release, "whisper", c.installed, c.env), c.expected)
            << c.release << " " << c.installed;
}

TEST(Constants, ColoursAndEngineAddress) {
    EXPECT_EQ(kHighlightBG(), RGBAColor::bytes(214, 243, 68));
    EXPECT_DOUBLE_EQ(kHighlightSentenceBG().a, 0.14);
    // The sentence highlight is the word highlight's colour with a lower alpha, so raising it to 1
    // must give the same value.
    EXPECT_EQ(kHighlightSentenceBG().withAlpha(1), kHighlightBG());
    EXPECT_EQ(kEngineHTTP(), "http://127.0.0.1:" + QString::number(kEnginePort()));
    EXPECT_TRUE(kSocketPath().endsWith("/tts.sock"));
    EXPECT_TRUE(kVenvPython().startsWith(kSupportDir()));
}

// The opener's own failures (it is not there; it exits 1, 2 or 3 as
// xdg-open does) and a browser that refused to start (xdg-open passes its
// failure on as 4: Chromium run as root does this) say that nothing could
// open the address. A browser that ran in the foreground long enough to show
// the page may end as it likes.
TEST(OpenInBrowser, ReportsWhenNoProgramCouldOpenTheAddress) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto opener = [&](const QString& body) {
        // The folder's entry count grows with each script written, which gives every script a name
        // of its own.
        const QString path = dir.filePath(QStringLiteral("opener-%1").arg(QDir(dir.path()).count()));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n%1\n").arg(body).toLatin1());
        // Closed before it is run: this writes out the buffer, and Linux refuses to execute a file
        // still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        return path;
    };
    struct Case {
        QString program;
        // Seconds a program must keep running to count as having shown the page. With 0.2, "sleep
        // 1; exit 4" is reported as opened before its failing exit; with 10, the quick failures
        // come first.
        double shownAfter;
        bool opened;
    };
    for (const Case& c :
         {Case{opener("exit 0"), 10, true}, Case{opener("exit 1"), 10, false}, Case{opener("exit 3"), 10, false},
          Case{opener("exit 4"), 10, false}, Case{opener("sleep 1; exit 4"), 0.2, true},
          Case{QStringLiteral("/nonexistent/xdg-open"), 10, false}}) {
        // Empty until the callback runs, which keeps "no answer yet" apart from "not opened".
        std::optional<bool> opened;
        openWith(
            c.program, QStringLiteral("https://example.com/review"), [&](bool ok) { opened = ok; }, c.shownAfter);
        // The wait is longer than the longest shownAfter, and a missing answer ends the test
        // before the empty value is read.
        ASSERT_TRUE(RunLoop::spinUntil([&] { return opened.has_value(); }, 30)) << c.program.toStdString();
        EXPECT_EQ(*opened, c.opened) << c.program.toStdString();
    }
}
