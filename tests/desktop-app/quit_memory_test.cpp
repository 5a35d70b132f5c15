// Quit after a reading in the Kokoro model's voice: a few seconds later no
// process of ours holds more than 50 MB. The speech engine keeps running for
// the next launch, as the application leaves it, but its voices' helpers
// (the model's among them) have ended, and the next reading starts them again.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

namespace {

constexpr double kMostMiB = 50;

struct OurProcess {
    pid_t pid;
    double mib;
    QString command;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The processes of this test's home that run our programs (the engine, its
// voices' helpers, anything the application started), with their resident memory.
std::vector<OurProcess> ourProcesses() {
    const QByteArray home = "QUORLINE_TEST_HOME=" + qgetenv("QUORLINE_TEST_HOME");
    const QStringList ours = {kSupportDir(), Bundle::executableDir(), QStringLiteral("/opt/quorline/"),
                              QStringLiteral("/usr/lib/quorline/")};
    std::vector<OurProcess> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t p = entry.toInt(&number);
        if (!number || p == ::getpid()) continue;
        if (!readAll("/proc/" + entry + "/environ").split('\0').contains(home)) continue;
        const QString command = QString::fromLocal8Bit(readAll("/proc/" + entry + "/cmdline").replace('\0', ' '));
        if (std::none_of(ours.begin(), ours.end(), [&](const QString& o) { return command.contains(o); })) continue;
        static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
        const auto m = rss.match(QString::fromLatin1(readAll("/proc/" + entry + "/status")));
        if (m.hasMatch()) out.push_back({p, m.captured(1).toDouble() / 1024, command});
    }
    return out;
}

std::string over(const std::vector<OurProcess>& processes) {
    std::string out;
    for (const OurProcess& p : processes)
        if (p.mib > kMostMiB)
            out += std::to_string(p.pid) + " " + std::to_string(int(p.mib)) + " MiB " + p.command.toStdString() + "\n";
    return out;
}

bool kokoroSpoke() {
    return QString::fromUtf8(readAll(kSupportDir() + "/tts.log")).contains(QStringLiteral("(kokoro/"));
}

class QuitAfterAKokoroReading : public TheApplication {
protected:
    void SetUp() override {
        // The memory after Quit is under test, not this machine's speed: a
        // loaded machine would hand the model's voice to its backup.
        qputenv("QUORLINE_KOKORO_SLOW_RTF", "1000");
        TheApplication::SetUp();
    }
    // A launch text read by the model, then Quit from the tray.
    void readThenQuit() {
        desktop::TrayHost tray;
        ASSERT_TRUE(tray.running());
        Prefs prefs = PrefsStore::loadReadOnly();
        prefs.onboardingDone = true;
        PrefsStore::save(prefs);
        const qint64 audioBefore = desktop::audioOutputBytes();
        start({"--text", kParagraph});
        ASSERT_NO_FATAL_FAILURE(agreeToTerms());
        ASSERT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 120)) << logTail().toStdString();
        ASSERT_TRUE(desktop::waitUntil(kokoroSpoke, 120))
            << "the reading was not the model's: " << readAll(kSupportDir() + "/tts.log").right(3000).toStdString();
        // While it reads, the model's helper holds far more than that.
        ASSERT_TRUE(desktop::waitUntil([] { return !over(ourProcesses()).empty(); }, 60));

        ASSERT_NO_FATAL_FAILURE(quitFromTheStatusMenu());
        ASSERT_TRUE(app_.waitForFinished(30000)) << "Quit in the status menu left the application running";
        // Limits a hang only: the helpers end as the application quits.
        desktop::waitUntil([] { return over(ourProcesses()).empty(); }, 15);
    }
};

bool hasKokoro() {
    return QFile::exists(QStringLiteral("/opt/quorline/kokoro/model/kokoro-v1.0.int8.onnx")) ||
           QFile::exists(QStringLiteral("/usr/lib/quorline/kokoro/model/kokoro-v1.0.int8.onnx"));
}

}  // namespace

TEST_F(QuitAfterAKokoroReading, LeavesNoProcessOfOursOverFiftyMegabytes) {
    if (!hasKokoro()) GTEST_SKIP() << "the Kokoro model is not installed";
    ASSERT_NO_FATAL_FAILURE(readThenQuit());
    EXPECT_EQ(over(ourProcesses()), "") << "processes of ours over " << kMostMiB << " MiB after Quit";
    EXPECT_TRUE(readingtest::enginePid()) << "the speech engine stays for the next launch";
}

// The next launch finds that engine running with its voices put away: it has
// the voice loaded again before anything is read, as a first launch's engine
// start does, so the first reading does not wait for the model.
TEST_F(QuitAfterAKokoroReading, TheNextLaunchLoadsTheVoiceBeforeAnyReading) {
    if (!hasKokoro()) GTEST_SKIP() << "the Kokoro model is not installed";
    ASSERT_NO_FATAL_FAILURE(readThenQuit());
    ASSERT_EQ(over(ourProcesses()), "");
    const auto pid = readingtest::enginePid();
    ASSERT_TRUE(pid);
    const auto loads = [] { return readAll(kSupportDir() + "/tts.log").count("Kokoro ready:"); };
    const auto requests = [] { return readAll(kSupportDir() + "/tts.log").count("speaking "); };
    const qsizetype loadsBefore = loads(), requestsBefore = requests();
    start();
    EXPECT_TRUE(desktop::waitUntil([&] { return loads() > loadsBefore && !over(ourProcesses()).empty(); }, 60))
        << "the voice was not loaded at the launch: " << readAll(kSupportDir() + "/tts.log").right(3000).toStdString();
    EXPECT_EQ(requests(), requestsBefore) << "something was read";
    EXPECT_EQ(readingtest::enginePid(), pid) << "the engine was started again instead";
}
