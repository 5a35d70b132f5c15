// The X server goes away while the application reads aloud (its halo
// shown, or a Connect client's session with its controls pill): the
// application ends the orderly way without touching a window, ending the
// session, closing its sockets and removing its discovery file, never with
// a crash. It runs on an X server of its own that the test then stops.
// Whichever thread first finds the server gone, the end runs on the main
// thread.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop-app/app_fixture.h"
#include "platform/process/ProcessEnd.h"
#include "platform/queues/MainQueue.h"
#include "platform/x11/ActiveWindow.h"
#include "platform/x11/DisplayLoss.h"
#include "platform/x11/EventTapThread.h"
#include "shell/Terms.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace apptest;

namespace {

// An Xvfb of the test's own on a free display number; stopped when it goes.
class OwnDisplay {
public:
    OwnDisplay() {
        // Xvfb picks a free display number itself and writes it once it
        // listens, however long a busy machine makes that take.
        server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        QByteArray number;
        desktop::waitUntil(
            [&] {
                server_.waitForReadyRead(200);
                number += server_.readAllStandardOutput();
                return number.contains('\n') || server_.state() == QProcess::NotRunning;
            },
            120);
        if (server_.state() == QProcess::Running && !number.trimmed().isEmpty())
            name_ = u':' + QString::fromLatin1(number.trimmed());
        if (name_.isEmpty()) return;
        // A window manager and a tray host, as on a desktop.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        for (QProcess* p : {&manager_, &tray_}) p->setProcessEnvironment(env);
        manager_.start(QStringLiteral("openbox"), {"--sm-disable"});
        tray_.start(QStringLiteral("trayer"),
                    {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200"});
    }
    ~OwnDisplay() { stop(); }
    void stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.kill();
        server_.waitForFinished(5000);
        for (QProcess* p : {&manager_, &tray_}) p->waitForFinished(5000);
    }
    const QString& name() const { return name_; }

private:
    QProcess server_, manager_, tray_;
    QString name_;
};

void agreed() {
    Prefs prefs = PrefsStore::load();
    prefs.acceptedTermsVersion = Terms::version().value_or(QString());
    prefs.acceptedTermsAt = QStringLiteral("2026-01-01T00:00:00Z");
    PrefsStore::save(prefs);
}

// The engine's helper processes: its children and theirs.
std::vector<pid_t> helpersOf(pid_t engine) {
    std::vector<pid_t> found, parents{engine};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            if (!number) continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == parent) {
                found.push_back(pid);
                parents.push_back(pid);
            }
        }
    }
    return found;
}

bool alive(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    return !line.mid(line.lastIndexOf(')') + 2).startsWith('Z');
}

QString paragraphs(int count) {
    QStringList all;
    for (int i = 0; i < count; ++i) all << kParagraph;
    return all.join(' ');
}

// The thread that serves the key taps, on the display of the test's own
// (DISPLAY names it), with its grab of F12.
EventTapThread* taps = nullptr;
std::shared_ptr<EventTap> grab;

// The process's end as the application's (an atexit handler): it says where
// it ran, then lets go of the grab and asks the active window, as a panel
// going away does.
void endAndSayWhere() {
    ProcessEnd::displayLost();
    std::fputs(MainQueue::isMainThread() ? "the end ran on the main thread\n" : "the end ran on another thread\n",
               stderr);
    taps->remove(grab);
    ActiveWindow::window();
    std::fputs("the end is done\n", stderr);
}

// The test program's toolkit talks to the test bed's server. The event-tap
// thread is the first to find the display of its own gone: its grab callback
// still runs when the server is stopped, and asks the active window then.
void loseTheDisplayOnTheTapThread() {
    DisplayLoss::install();
    std::atexit(endAndSayWhere);
    static OwnDisplay display;
    if (display.name().isEmpty()) std::_Exit(3);
    qputenv("DISPLAY", display.name().toLocal8Bit());
    taps = new EventTapThread(TapTrust{[] { return true; }, [] { return true; }, [](std::function<void()>) {},
                                       [] { return std::unique_ptr<TapTrust::Watch>(); }});
    static std::mutex lock;
    static std::condition_variable changed;
    static bool held = false, gone = false;
    constexpr std::uint16_t kF12 = 111;
    grab = taps->createKeyGrab(kF12, 0, [](const KeyEvent&) {
        ActiveWindow::window();  // opens its connection while the server is up
        std::unique_lock<std::mutex> guard(lock);
        held = true;
        changed.notify_all();
        changed.wait(guard, [] { return gone; });
        guard.unlock();
        ActiveWindow::window();
        return true;
    });
    if (!grab) std::_Exit(3);
    taps->add(grab);
    Display* keys = XOpenDisplay(display.name().toLocal8Bit().constData());
    if (!keys) std::_Exit(3);
    XTestFakeKeyEvent(keys, XKeysymToKeycode(keys, XK_F12), True, CurrentTime);
    XCloseDisplay(keys);
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::seconds(30), [] { return held; })) {
            guard.unlock();
            display.stop();
            std::fputs("the grab never fired\n", stderr);
            std::_Exit(3);
        }
    }
    display.stop();
    {
        std::lock_guard<std::mutex> guard(lock);
        gone = true;
    }
    changed.notify_all();
    // An end held up for good, on any thread, is the failure.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::fputs("nothing ended the process\n", stderr);
        std::_Exit(2);
    }).detach();
    QCoreApplication::exec();
    std::_Exit(4);
}

}  // namespace

// The tap thread hands the end to the main thread and is parked, and what
// it held is let go: the end runs on the main thread and is not held up.
TEST(TheApplicationsEnd, SeenFirstOnTheTapThreadTheDisplaysLossEndsOnTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loseTheDisplayOnTheTapThread(), ::testing::ExitedWithCode(1),
                "the end ran on the main thread\nthe end is done\n");
}

TEST_F(TheApplication, LosingTheDisplayWhileReadingEndsCleanlyAndRemovesItsSockets) {
    agreed();
    OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no display of our own";
    environment_.insert(QStringLiteral("DISPLAY"), display.name());
    const qint64 audioBefore = desktop::audioOutputBytes();
    start({"--text", paragraphs(6)});
    const QString discovery = ConnectPaths::dir() + "/" + ConnectPaths::discoveryFileName();
    const QString socket = ConnectPaths::socketPath();
    ASSERT_TRUE(desktop::waitUntil([&] { return QFile::exists(discovery) && QFile::exists(socket); }, 30))
        << logTail().toStdString();
    // Well into the reading: two seconds of it played (real-time audio).
    ASSERT_TRUE(
        desktop::waitUntil([&] { return played(audioBefore) && desktop::audioOutputBytes() > 48000 * 4 * 2; }, 120))
        << "nothing was played: " << logTail().toStdString();

    display.stop();
    ASSERT_TRUE(desktop::waitUntil([&] { return app_.state() == QProcess::NotRunning; }, 30))
        << "still running without its display: " << logTail().toStdString();
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << logTail().toStdString();
    EXPECT_FALSE(QFile::exists(discovery)) << "the discovery file was left behind";
    EXPECT_FALSE(QFile::exists(socket)) << "the Connect socket was left behind";
    EXPECT_TRUE(logContains(QStringLiteral("the display went away"))) << logTail().toStdString();
}

TEST_F(TheApplication, LosingTheDisplayDuringAConnectReadingEndsTheSession) {
    agreed();
    OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no display of our own";
    environment_.insert(QStringLiteral("DISPLAY"), display.name());
    start();
    const QString discovery = ConnectPaths::dir() + "/" + ConnectPaths::discoveryFileName();
    ASSERT_TRUE(desktop::waitUntil([&] { return QFile::exists(discovery); }, 30)) << logTail().toStdString();
    const QString socket = ConnectPaths::socketPath();
    ConnectClient client(socket);
    ASSERT_TRUE(client.connected()) << socket.toStdString();
    client.send({{"type", "hello"},
                 {"protocol", "quorline-connect"},
                 {"versions", QJsonArray{1}},
                 {"client", QJsonObject{{"id", "com.example.display"}, {"name", "Display loss"}, {"version", "1"}}},
                 {"capabilities", QJsonArray{"word-events"}}});
    bool welcomed = false;
    while (auto m = client.next(30))
        if ((welcomed = (*m)["type"] == "welcome")) break;
    ASSERT_TRUE(welcomed) << logTail().toStdString();
    client.send({{"type", "read"}, {"id", 1}, {"sessionId", "lost"}, {"text", paragraphs(6)}});
    int words = 0;
    while (words < 3)
        if (auto m = client.next(90); !m) break;
        else words += (*m)["type"] == "word" ? 1 : 0;
    ASSERT_GE(words, 3) << "the client's text was not read: " << logTail().toStdString();
    const auto engine = readingtest::enginePid();
    ASSERT_TRUE(engine);
    const std::vector<pid_t> helpers = helpersOf(*engine);
    EXPECT_FALSE(helpers.empty()) << "the engine reads with no helper";

    display.stop();
    std::optional<QString> endedBecause;
    while (auto m = client.next(30))
        if ((*m)["type"] == "ended") {
            endedBecause = (*m)["reason"].toString();
            break;
        }
    EXPECT_EQ(endedBecause, QString("stopped")) << logTail().toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return app_.state() == QProcess::NotRunning; }, 30))
        << "still running without its display: " << logTail().toStdString();
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << logTail().toStdString();
    EXPECT_FALSE(QFile::exists(discovery));
    EXPECT_FALSE(QFile::exists(socket));
    // Its voices unloaded on the way out: the engine's helpers end with it.
    EXPECT_TRUE(desktop::waitUntil(
        [&] { return std::none_of(helpers.begin(), helpers.end(), [](pid_t p) { return alive(p); }); }, 5))
        << "a helper of the engine's outlived the application: " << logTail().toStdString();
    EXPECT_TRUE(logContains(QStringLiteral("the display went away"))) << logTail().toStdString();
}
