// The whole road in a private test home: the real setup script builds the
// environment offline, the real server starts, speaks English and Spanish
// with word times, and a second start finds it running.
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <thread>

#include "EngineTestSupport.h"
#include "core/Constants.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/queues/RunLoop.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/EngineTexts.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"

using namespace enginetest;

namespace {

void expectSpoken(const QString& text, const std::optional<TTSClient::Synthesis>& r) {
    ASSERT_TRUE(r) << text.toStdString();
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(r->audioFile).constData(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << "not a readable audio file: " << r->audioFile.toStdString();
    sf_close(f);
    ASSERT_GT(info.frames, 0);
    const double duration = static_cast<double>(info.frames) / info.samplerate;

    int spokenWords = 0;
    for (const QString& w : text.split(' ', Qt::SkipEmptyParts))
        if (std::any_of(w.begin(), w.end(), [](QChar c) { return c.isLetter(); })) ++spokenWords;
    ASSERT_EQ(static_cast<int>(r->words.size()), spokenWords) << nlohmann::json(r->words).dump();

    qsizetype pos = 0;
    double lastStart = -1, lastEnd = 0;
    for (const nlohmann::json& w : r->words) {
        ASSERT_TRUE(w.at("t").is_string() && w.at("s").is_number() && w.at("e").is_number()) << w.dump();
        const QString t = QString::fromStdString(w.at("t").get<std::string>());
        const double s = w.at("s").get<double>(), e = w.at("e").get<double>();
        const qsizetype at = text.indexOf(t, pos);
        EXPECT_GE(at, pos) << "word out of order: " << t.toStdString();
        pos = at + t.size();
        EXPECT_GT(s, lastStart) << t.toStdString();
        EXPECT_GE(s, lastEnd - 1e-9) << t.toStdString();
        EXPECT_GT(e, s) << t.toStdString();
        EXPECT_LE(e, duration + 0.01) << t.toStdString();
        lastStart = s;
        lastEnd = e;
    }
}

// A socket bound at the engine's path, listening when `backlog` is above 0,
// and a pid file naming this test: a live process that is no engine.
void leaveEngineFiles(const Home& h, int backlog, int& fd) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(kSocketPath());
    std::memcpy(a.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (backlog > 0) {
        ASSERT_EQ(::listen(fd, backlog), 0);
    }
    QFile pidFile(h.support + "/tts_server.pid");
    ASSERT_TRUE(pidFile.open(QIODevice::WriteOnly));
    pidFile.write(QByteArray::number(::getpid()) + "\n");
}

}  // namespace

TEST(EngineEndToEnd, InstallsStartsSpeaksAndReusesTheRunningEngine) {
    const Home& h = home();
    EngineReaper reaper;
    ASSERT_EQ(kSupportDir(), h.support);
    ASSERT_EQ(kEnginePort(), h.port);
    EngineProcess::setSetupAllowedInTestHome(true);
    // As a user's session has it: nothing keeps Python from writing byte code.
    qunsetenv("PYTHONDONTWRITEBYTECODE");

    Supervisor& sup = Supervisor::shared();
    std::vector<QString> readingStates;
    std::vector<EngineProcess::InstallProgress> progress;
    int changes = 0, notifications = 0;
    sup.onChange = [&] {
        ++changes;
        const QString now = sup.reading().describe();
        if (readingStates.empty() || readingStates.back() != now) readingStates.push_back(now);
    };
    // What the client reports, seen on its way to the supervisor.
    EngineProcess::setOnInstallProgress([&](const std::optional<EngineProcess::InstallProgress>& p) {
        if (p) progress.push_back(*p);
        sup.applyProgress(p);
    });
    auto token = NotificationCenter::shared().addObserver(
        QString::fromLatin1(NotificationName::engineStateChanged), [&](const Notification&) { ++notifications; }, &sup);
    // However the test ends, nothing of it stays hooked into the shared
    // supervisor for the tests after it in this process.
    struct Unhook {
        Supervisor& sup;
        NotificationCenter::Token& token;
        ~Unhook() {
            sup.onChange = nullptr;
            EngineProcess::setOnInstallProgress(
                [s = &sup](const std::optional<EngineProcess::InstallProgress>& p) { s->applyProgress(p); });
            NotificationCenter::shared().removeObserver(token);
        }
    } unhook{sup, token};

    // The dictation model comes with the system's packages, so with the
    // speech engine installed the supervisor's install is complete.
    ASSERT_TRUE(sup.whisper().modelIsInstalled()) << "pocketsphinx-en-us is missing: run scripts/setup";
    EXPECT_TRUE(inBackground([&] { return sup.install(); }));
    EXPECT_TRUE(EngineProcess::isInstalled());
    EXPECT_TRUE(TTSClient::isVoiceReady());
    EXPECT_TRUE(QFileInfo::exists(h.support + "/.engine-ready"));
    QFile version(h.support + "/.engine-env-version");
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    EXPECT_EQ(version.readAll().trimmed(), "1");
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].fraction, progress[i - 1].fraction);
    EXPECT_EQ(progress.back().fraction, 1.0);
    EXPECT_EQ(progress.back().label.toStdString(), "Ready");
    EXPECT_FALSE(sup.installProgress());
    EXPECT_EQ(sup.reading(), EngineState::idle());

    ASSERT_TRUE(inBackground([&] { return sup.prepareReading(); }));
    EXPECT_TRUE(sup.reading().isReady());
    const auto pid = EngineProcess::enginePid(h.support + "/tts_server.pid");
    ASSERT_TRUE(pid);

    const QString english = "The quick brown fox jumps over the lazy dog, twice.";
    const QString spanish = QString::fromUtf8("¿Dónde está la biblioteca municipal de la ciudad?");
    const auto en = inBackground([&] { return TTSClient::synthesize(english, "af_heart"); });
    expectSpoken(english, en);
    const auto es = inBackground([&] { return TTSClient::synthesize(spanish, "ef_dora"); });
    expectSpoken(spanish, es);
    const auto ko =
        inBackground([&] { return TTSClient::synthesize(QString::fromUtf8("안녕하세요 여러분"), "st_ko_F3"); });
    ASSERT_TRUE(ko);
    EXPECT_EQ(ko->words.size(), 2u);
    ASSERT_TRUE(en);
    EXPECT_TRUE(TTSClient::removeEngineFile(en->audioFile));
    EXPECT_FALSE(QFileInfo::exists(en->audioFile));

    // The running engine is reused: the same process, and no start in the states below.
    EXPECT_TRUE(inBackground([] { return EngineProcess::ensureRunning(); }));
    EXPECT_EQ(EngineProcess::enginePid(h.support + "/tts_server.pid"), pid);

    const std::vector<QString> expected = {
        EngineState::installing(EngineTexts::firstRun()).describe(), EngineState::idle().describe(),
        EngineState::warming(EngineTexts::warming()).describe(), EngineState::ready().describe()};
    EXPECT_EQ(readingStates, expected);
    EXPECT_EQ(changes, notifications);
    // The engine's folder is the installed tree in a package: whatever user
    // runs the engine, it writes no byte code there.
    QFile environment(QStringLiteral("/proc/%1/environ").arg(*pid));
    ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
    EXPECT_TRUE(environment.readAll().split('\0').contains("PYTHONDONTWRITEBYTECODE=1"));
}

TEST(EngineEndToEnd, AStaleSocketWhosePidIsNoEngineIsReplaced) {
    const Home& h = home();
    EngineReaper reaper;
    EngineProcess::setSetupAllowedInTestHome(true);
    ASSERT_TRUE(inBackground([] { return EngineProcess::install(); }));

    // A crashed engine's socket file, nothing listening on it.
    int fd = -1;
    ASSERT_NO_FATAL_FAILURE(leaveEngineFiles(h, 0, fd));
    ::close(fd);
    const QString pidFile = h.support + "/tts_server.pid";
    ASSERT_EQ(EngineProcess::livePid(pidFile), ::getpid());

    ASSERT_TRUE(inBackground([] { return EngineProcess::ensureRunning(); }));
    QFile log(h.root + "/quorline.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count("engine: stale socket, nothing listening — restarting"), 1);
    const auto engine = EngineProcess::enginePid(pidFile);
    ASSERT_TRUE(engine);
    EXPECT_NE(*engine, ::getpid());
    EXPECT_TRUE(TTSClient::isUp());
}

TEST(EngineEndToEnd, ASocketStillClosingAfterItsEngineWasKilledIsReplaced) {
    const Home& h = home();
    EngineReaper reaper;
    EngineProcess::setSetupAllowedInTestHome(true);
    ASSERT_TRUE(inBackground([] { return EngineProcess::install(); }));

    // A killed engine closes its listeners one by one: the socket takes one
    // more connection that nobody answers, then goes.
    int fd = -1;
    ASSERT_NO_FATAL_FAILURE(leaveEngineFiles(h, 8, fd));
    std::thread dying([fd] {
        const int taken = ::accept(fd, nullptr, nullptr);
        ::close(fd);
        if (taken >= 0) ::close(taken);
    });
    const QString pidFile = h.support + "/tts_server.pid";

    const bool started = inBackground([] { return EngineProcess::ensureRunning(); });
    dying.join();
    ASSERT_TRUE(started);
    const auto engine = EngineProcess::enginePid(pidFile);
    ASSERT_TRUE(engine);
    EXPECT_NE(*engine, ::getpid());
    EXPECT_TRUE(TTSClient::isUp());
}
