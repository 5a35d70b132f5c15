// The application as a user starts it, on a private desktop with a tray host:
// Quorline shows its terms and, once agreed, onboarding; it reads a paragraph
// selected in another program's window at Alt+Shift+R (audio played, the
// highlighted word advancing on screen, Escape stopping it), lands a held
// voice-key take of recorded speech in another program's field, serves a
// Connect client through its socket (events back, the controls pill on
// screen), reads the text a second launch hands it, and, quit from its
// status menu, closes its sockets and removes its discovery file while the
// speech engine keeps running. A first run walks every onboarding page with
// clicks found on the accessibility bus, and Home then lists what was read.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "connect/ConnectPaths.h"
#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "desktop/Desktop.h"
#include "platform/AccessibleTree.h"
#include "platform/AudioFile.h"
#include "platform/Bundle.h"
#include "shell/ReviewAsk.h"
#include "shell/app/PanelFrames.h"
#include "support/ReadingEngineHome.h"
#include "windows/Paper.h"

namespace {

using desktop::HelperWindow;

const QString kParagraph = QStringLiteral(
    "The quick brown fox jumps over the lazy dog. A second sentence follows it here, slowly and clearly. "
    "Then a third sentence carries the reading along, and a fourth one ends the paragraph.");

QString speech(const char* id) {
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") +
           QString::fromLatin1(id) + ".wav";
}

QString logTail() {
    QFile f(Log::url());
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(no log)");
    const QByteArray all = f.readAll();
    return QString::fromUtf8(all.right(6000));
}

bool logContains(const QString& line) {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(line);
}

// The disk audio driver starts its file afresh whenever the output opens, so
// playing shows as a file that changed from `before` and holds audio.
bool played(qint64 before) {
    const qint64 now = desktop::audioOutputBytes();
    return now != before && now > 48000;
}

// Waits, spinning the event loop, without a condition.
void pauseFor(double seconds) {
    desktop::waitUntil([] { return false; }, seconds);
}

// What the SDL disk driver plays in as the microphone: 48 kHz mono floats,
// a little silence, the recording, then silence (the driver adds more).
QString microphoneFile(const QString& wav, double* seconds) {
    const auto samples = AudioFile::readMono(wav, 48000);
    if (!samples) return {};
    *seconds = double(samples->size()) / 48000.0;
    std::vector<float> all(48000 / 4, 0.0f);
    all.insert(all.end(), samples->begin(), samples->end());
    all.resize(all.size() + 48000, 0.0f);
    const QString path = readingtest::homeRoot() + "/microphone.raw";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(reinterpret_cast<const char*>(all.data()), qint64(all.size() * sizeof(float)));
    return path;
}

// A Connect client written from the protocol: one JSON object per line.
class ConnectClient {
public:
    explicit ConnectClient(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(address.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof address.sun_path - 1));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~ConnectClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const QJsonObject& message) {
        const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n";
        ::send(fd_, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
    }
    // The next message within `seconds`, none at the end of the stream or the time.
    std::optional<QJsonObject> next(double seconds) {
        const auto until = QDateTime::currentMSecsSinceEpoch() + qint64(seconds * 1000);
        while (!buffer_.contains('\n')) {
            const qint64 left = until - QDateTime::currentMSecsSinceEpoch();
            if (left <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(std::min<qint64>(left, 100))) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, int(n));
        }
        const int at = buffer_.indexOf('\n');
        const QByteArray line = buffer_.left(at);
        buffer_.remove(0, at + 1);
        return QJsonDocument::fromJson(line).object();
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    QByteArray buffer_;
};

class TheApplication : public ::testing::Test {
protected:
    void SetUp() override {
        readingtest::homeRoot(QStringLiteral("ql-app-"));
        ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
        environment_ = QProcessEnvironment::systemEnvironment();
        // Real-time audio: the screen can be looked at while it reads, and the
        // microphone file plays in at the speed of speech.
        environment_.remove(QStringLiteral("SDL_DISKAUDIODELAY"));
        environment_.insert(QStringLiteral("QUORLINE_CONNECT_AUTOGRANT"), QStringLiteral("1"));
        double seconds = 0;
        microphone_ = microphoneFile(speech("0880"), &seconds);
        ASSERT_FALSE(microphone_.isEmpty()) << "the recording could not be read";
        speechSeconds_ = seconds;
        environment_.insert(QStringLiteral("SDL_DISKAUDIOFILEIN"), microphone_);
    }
    void TearDown() override {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(5000);
        }
        readingtest::stopEngine();
    }

    void start(const QStringList& arguments = {}) {
        app_.setProcessEnvironment(environment_);
        app_.setProcessChannelMode(QProcess::ForwardedChannels);
        app_.start(Bundle::executableDir() + "/Quorline", arguments);
        ASSERT_TRUE(app_.waitForStarted(10000));
    }
    pid_t pid() const { return pid_t(app_.processId()); }

    // The terms window answered with Agree (its focused button).
    void agreeToTerms() {
        const auto terms = desktop::waitForWindow(QStringLiteral("Quorline Licence Terms"), 60);
        ASSERT_TRUE(terms) << logTail().toStdString();
        desktop::activate(*terms);
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == terms; }, 10));
        desktop::pressKey(QStringLiteral("Return"));
        ASSERT_TRUE(desktop::waitUntil([&] { return !window(QStringLiteral("Quorline Licence Terms")); }, 10));
    }

    // The application's window with that title, mapped.
    std::optional<desktop::WindowId> window(const QString& title) const {
        for (auto w : desktop::windowsOf(pid()))
            if (desktop::windowTitle(w) == title) return w;
        return std::nullopt;
    }

    // The titles of the application's managed windows, for failure messages.
    std::string titles() const {
        QStringList out;
        for (auto w : desktop::windowsOf(pid())) out << desktop::windowTitle(w);
        return out.join(QStringLiteral(" | ")).toStdString();
    }

    // Onboarding is the application's window titled "Quorline".
    std::optional<desktop::WindowId> waitForOnboarding() const {
        std::optional<desktop::WindowId> found;
        desktop::waitUntil([&] { return bool(found = window(QStringLiteral("Quorline"))); }, 30);
        return found;
    }

    // Closed through the window manager (Alt+F4).
    void closeWithTheWindowManager(desktop::WindowId w) {
        desktop::activate(w);
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == w; }, 10));
        desktop::pressKey(QStringLiteral("F4"), {QStringLiteral("Alt_L")});
        ASSERT_TRUE(desktop::waitUntil(
            [&] {
                const auto shown = desktop::windowsOf(pid());
                return std::find(shown.begin(), shown.end(), w) == shown.end();
            },
            10))
            << desktop::windowTitle(w).toStdString() << " stayed up";
    }

    // The status menu opened with a right click on the icon the tray host
    // embedded: where it lies on screen.
    // Our icon in the tray host.
    void findTrayIcon(std::optional<desktop::MappedWindow>* icon) {
        ASSERT_TRUE(desktop::waitUntil(
            [&] {
                for (const auto& w : desktop::mappedWindowsOf(pid()))
                    if (w.embedded && w.geometry.width > 0) *icon = w;
                return bool(*icon);
            },
            30))
            << "the tray host holds no icon of ours";
    }

    void openStatusMenu(std::optional<desktop::Geometry>* menu) {
        std::optional<desktop::MappedWindow> icon;
        ASSERT_NO_FATAL_FAILURE(findTrayIcon(&icon));
        const auto menuOpen = [&]() -> std::optional<desktop::Geometry> {
            for (const auto& w : desktop::mappedWindowsOf(pid()))
                if (w.overrideRedirect && !w.embedded && w.geometry.height > 200) return w.geometry;
            return std::nullopt;
        };
        const int x = icon->geometry.x + icon->geometry.width / 2, y = icon->geometry.y + icon->geometry.height / 2;
        // The first press after the pointer arrives can go to the tray host
        // (it is still taking the pointer in): press again until the menu opens.
        for (int tries = 0; tries < 5 && !*menu; ++tries) {
            desktop::movePointer(x, y);
            desktop::mouseDown(3);
            desktop::waitUntil([&] { return bool(*menu = menuOpen()); }, 3);
            desktop::mouseUp(3);
        }
        ASSERT_TRUE(*menu) << "no status menu after a right click";
    }

    void quitFromTheStatusMenu() {
        std::optional<desktop::Geometry> menu;
        ASSERT_NO_FATAL_FAILURE(openStatusMenu(&menu));
        // Quit is the bottom row.
        desktop::click(menu->x + menu->width / 2, menu->y + menu->height - 12);
    }

    QProcessEnvironment environment_;
    QString microphone_;
    double speechSeconds_ = 0;
    QProcess app_;
};

TEST_F(TheApplication, StartsReadsDictatesServesAClientTakesASecondLaunchAndQuitsCleanly) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    start();

    // The terms come first; Agree lets launch go on, to onboarding on this first run.
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    ASSERT_TRUE(desktop::waitUntil([] { return !PrefsStore::loadReadOnly().acceptedTermsAt.isEmpty(); }, 10))
        << "the agreement was not stored";
    const auto onboarding = waitForOnboarding();
    ASSERT_TRUE(onboarding) << "no onboarding on a first run: " << logTail().toStdString();
    ASSERT_NO_FATAL_FAILURE(closeWithTheWindowManager(*onboarding));
    const QString discovery = ConnectPaths::dir() + "/" + ConnectPaths::discoveryFileName();
    ASSERT_TRUE(desktop::waitUntil([&] { return QFile::exists(discovery); }, 10)) << logTail().toStdString();
    // Launch goes through at once after Agree; give the shortcut grab a moment.
    pauseFor(1.5);

    // (1) A paragraph selected in another program, read at Alt+Shift+R.
    {
        HelperWindow source({"--title", "Reading Source", "--text-edit", kParagraph, "--select", "0",
                             QString::number(kParagraph.size())});
        ASSERT_TRUE(source.window());
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 10));
        const qint64 audioBefore = desktop::audioOutputBytes();
        desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Alt_L"), QStringLiteral("Shift_L")});
        std::optional<desktop::WindowId> panel;
        ASSERT_TRUE(desktop::waitUntil([&] { return bool(panel = window(QStringLiteral("Reading"))); }, 20))
            << "no reading panel: " << logTail().toStdString();
        ASSERT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 120))
            << "nothing was played: " << logTail().toStdString();

        const QColor green = Paper::qcolor(kHighlightBG());
        QRect first, later;
        ASSERT_TRUE(desktop::waitUntil(
            [&] { return desktop::countColour(desktop::screenshot(panel), green, &first) > 50; }, 30))
            << "no word painted in the highlight colour";
        desktop::screenshot(panel).save(readingtest::homeRoot() + "/../ql-app-reading-1.png");
        EXPECT_TRUE(desktop::waitUntil(
            [&] {
                return desktop::countColour(desktop::screenshot(panel), green, &later) > 50 &&
                       later.topLeft() != first.topLeft();
            },
            30))
            << "the highlighted word did not advance";
        desktop::screenshot(panel).save(readingtest::homeRoot() + "/../ql-app-reading-2.png");

        desktop::activate(*panel);
        desktop::waitUntil([&] { return desktop::activeWindow() == panel; }, 5);
        desktop::pressKey(QStringLiteral("Escape"));
        EXPECT_TRUE(desktop::waitUntil([&] { return !window(QStringLiteral("Reading")); }, 10))
            << "Escape left the panel up";
    }

    // (2) The voice key held over recorded speech lands the words in a field.
    {
        HelperWindow target({"--title", "Dictation Target", "--line-edit", "Notes:"});
        ASSERT_TRUE(target.window());
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 10));
        desktop::keyDown(QStringLiteral("Alt_R"));
        pauseFor(speechSeconds_ + 1.0);
        desktop::keyUp(QStringLiteral("Alt_R"));
        const auto landed = target.waitForLine(QStringLiteral("text Notes: "), 90);
        ASSERT_TRUE(landed) << "nothing landed: " << logTail().toStdString();
        EXPECT_TRUE(landed->contains(QStringLiteral("young man"), Qt::CaseInsensitive)) << landed->toStdString();
    }

    // (3) A Connect client reads through the running program's socket.
    {
        QFile file(discovery);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString socket = QJsonDocument::fromJson(file.readAll()).object().value("socket").toString();
        ConnectClient client(socket);
        ASSERT_TRUE(client.connected()) << socket.toStdString();
        client.send({{"type", "hello"},
                     {"protocol", "quorline-connect"},
                     {"versions", QJsonArray{1}},
                     {"client", QJsonObject{{"id", "com.example.e2e"}, {"name", "End to end"}, {"version", "1"}}},
                     {"capabilities", QJsonArray{"word-events"}}});
        bool welcomed = false;
        while (auto m = client.next(30))
            if ((*m)["type"] == "welcome") {
                welcomed = true;
                break;
            }
        ASSERT_TRUE(welcomed) << logTail().toStdString();
        client.send({{"type", "read"},
                     {"id", 1},
                     {"sessionId", "e2e"},
                     {"text", "Hello from a client. It reads two sentences."}});
        int words = 0;
        bool ended = false, pill = false;
        while (auto m = client.next(90)) {
            const QString type = (*m)["type"].toString();
            if (type == "word") ++words;
            if (!pill)
                for (auto w : desktop::windowsOf(pid()))
                    if (auto g = desktop::windowGeometry(w);
                        g && g->height < 120 && desktop::windowTitle(w) != "Reading")
                        pill = true;
            if (type == "ended") {
                ended = true;
                break;
            }
        }
        EXPECT_TRUE(ended) << logTail().toStdString();
        EXPECT_GT(words, 3);
        EXPECT_TRUE(pill) << "the controls pill did not show";
    }

    // (4) A second launch hands its text to the running one and ends.
    {
        const qint64 audioBefore = desktop::audioOutputBytes();
        QProcess second;
        second.setProcessEnvironment(environment_);
        second.start(Bundle::executableDir() + "/Quorline", {"--text", "Handed over by a second launch."});
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Reading"))); }, 20))
            << logTail().toStdString();
        EXPECT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 60));
        EXPECT_EQ(app_.state(), QProcess::Running);
    }

    // (5) Quit from the status menu closes the sockets and removes the
    // discovery file; the engine stays.
    const QString socket = ConnectPaths::socketPath();
    ASSERT_NO_FATAL_FAILURE(quitFromTheStatusMenu());
    ASSERT_TRUE(app_.waitForFinished(30000)) << "Quit in the status menu left the application running";
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(discovery));
    EXPECT_FALSE(QFile::exists(socket));
    EXPECT_TRUE(readingtest::enginePid()) << "quitting stopped the speech engine";
}

// A first run: onboarding comes up once the terms are agreed (the overflow
// check stands down while it is open and looks again once it closes), and
// the simulated read reads its sample paragraph in the panel.
TEST_F(TheApplication, AFirstRunOpensOnboardingAfterTheTermsAndReadsItsSample) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    const qint64 audioBefore = desktop::audioOutputBytes();
    start({"--welcome-sim-read"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    const auto onboarding = waitForOnboarding();
    ASSERT_TRUE(onboarding) << "no onboarding on a first run: " << logTail().toStdString();
    EXPECT_TRUE(desktop::waitUntil([] { return PrefsStore::loadReadOnly().hasSeenWelcome; }, 10));

    std::optional<desktop::WindowId> reading;
    desktop::waitUntil([&] { return bool(reading = window(QStringLiteral("Reading"))); }, 20);
    desktop::screenshot().save(readingtest::homeRoot() + "/../ql-app-onboarding-read.png");
    ASSERT_TRUE(reading) << "the sample was not read; windows: " << titles() << "; " << logTail().toStdString();
    // "Show in Dock" is on by default: the panel has its taskbar entry.
    EXPECT_FALSE(desktop::windowStates(*reading).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 60)) << logTail().toStdString();
    EXPECT_TRUE(PrefsStore::loadReadOnly().triedRead);
    EXPECT_TRUE(desktop::waitUntil(
        [] { return logContains(QStringLiteral("menu bar: check stood down, the welcome window is open")); }, 20))
        << logTail().toStdString();

    // Closed, onboarding is not done: it stays due for the next launch.
    ASSERT_NO_FATAL_FAILURE(closeWithTheWindowManager(*onboarding));
    EXPECT_TRUE(
        desktop::waitUntil([] { return logContains(QStringLiteral("menu bar: status item visible at look")); }, 20))
        << logTail().toStdString();
    EXPECT_EQ(app_.state(), QProcess::Running);
    EXPECT_FALSE(PrefsStore::loadReadOnly().onboardingDone);
}

// Without "show in Dock" Home keeps out of taskbars and pagers.
TEST_F(TheApplication, WithoutShowInDockHomeKeepsOutOfTaskbars) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.showInDock = false;
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    start({"--home"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::WindowId> home;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(home = window(QStringLiteral("Quorline"))); }, 30))
        << "Home did not open: " << titles() << "; " << logTail().toStdString();
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            const QStringList states = desktop::windowStates(*home);
            return states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
                   states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
        },
        10))
        << desktop::windowStates(*home).join(' ').toStdString();
}

// Reset Shortcuts in the status menu puts both shortcuts back to their
// defaults, and the read shortcut works at once.
TEST_F(TheApplication, ResetShortcutsInTheStatusMenuRestoresBothDefaults) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    prefs.readShortcut = KeyCombo{40, {KeyCombo::Mods::control() | KeyCombo::Mods::option()}, QStringLiteral("⌃⌥K")};
    prefs.voiceKey = KeyCombo{54, {}, QStringLiteral("Right ⌘")};
    PrefsStore::save(prefs);
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::Geometry> menu;
    ASSERT_NO_FATAL_FAILURE(openStatusMenu(&menu));
    // The pointer on the bottom row, Quit, makes it the current row; above
    // it come "Rate Quorline…" when the review prompt is on, "Report
    // Issue…", then "Reset Shortcuts" ("Check for Updates…" is there only
    // with an updater, which this platform lacks).
    desktop::movePointer(menu->x + menu->width / 2, menu->y + menu->height - 12);
    const int ups = ReviewAsk::isOn ? 3 : 2;
    for (int i = 0; i < ups; ++i) desktop::pressKey(QStringLiteral("Up"));
    desktop::pressKey(QStringLiteral("Return"));
    ASSERT_TRUE(desktop::waitUntil(
        [] {
            const Prefs after = PrefsStore::loadReadOnly();
            return after.readShortcut == KeyCombo::defaultRead() && after.voiceKey == KeyCombo::defaultVoice();
        },
        10))
        << logTail().toStdString();
    EXPECT_TRUE(logContains(QStringLiteral("shortcuts: reset from the menu")));

    // The restored read shortcut reads a selection.
    HelperWindow source({"--title", "Reading Source", "--text-edit", kParagraph, "--select", "0", "9"});
    ASSERT_TRUE(source.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 10));
    desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Alt_L"), QStringLiteral("Shift_L")});
    EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Reading"))); }, 20))
        << "Alt+Shift+R read nothing after the reset: " << logTail().toStdString();
}

// A user of long standing who opens Home from the tray is asked for a review
// once Home has stood for a moment.
TEST_F(TheApplication, HomeOpenedFromTheTrayOffersTheReviewWhenItIsDue) {
    if (!ReviewAsk::isOn) GTEST_SKIP() << "the review prompt is switched off in this build";
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    ReviewAsk::shared().noteLaunch(QDateTime::currentDateTimeUtc().addDays(-8));
    for (int i = 0; i < ReviewAsk::minSuccesses; ++i) ReviewAsk::shared().noteSuccess();
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::MappedWindow> icon;
    ASSERT_NO_FATAL_FAILURE(findTrayIcon(&icon));
    const int x = icon->geometry.x + icon->geometry.width / 2, y = icon->geometry.y + icon->geometry.height / 2;
    // As with the menu, the first click can go to the tray host.
    for (int tries = 0; tries < 5 && !window(QStringLiteral("Quorline")); ++tries) {
        desktop::click(x, y, 1);
        desktop::waitUntil([&] { return bool(window(QStringLiteral("Quorline"))); }, 3);
    }
    ASSERT_TRUE(window(QStringLiteral("Quorline"))) << "a left click on the icon opened no Home";
    EXPECT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("review: asking (ask 1 of 2)")); }, 10))
        << logTail().toStdString();
}

// On a first run whose default read shortcut another program holds, reading
// moves to the next free default, which is stored and works.
TEST_F(TheApplication, AFirstRunMovesReadingOffADefaultShortcutAnotherProgramHolds) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    HelperWindow holder({"--title", "Shortcut Holder", "--grab", "r", "--grab-with-alt"});
    // It takes the grab before it reports ready, which its start waits for.
    ASSERT_TRUE(holder.window());
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    const auto onboarding = waitForOnboarding();
    ASSERT_TRUE(onboarding) << logTail().toStdString();
    const KeyCombo controlOptionR{15, KeyCombo::Mods::control() | KeyCombo::Mods::option(), QStringLiteral("Ctrl+Alt+R")};
    EXPECT_TRUE(desktop::waitUntil([&] { return PrefsStore::loadReadOnly().readShortcut == controlOptionR; }, 10))
        << PrefsStore::loadReadOnly().readShortcut.displayLabel().toStdString();

    // A fresh selection in a window of its own (onboarding's windows may hold the primary selection by now).
    HelperWindow source({"--title", "Reading Source", "--text-edit", kParagraph, "--select", "0", "9"});
    ASSERT_TRUE(source.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 10));
    desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Control_L"), QStringLiteral("Alt_L")});
    EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Reading"))); }, 20))
        << "Ctrl+Alt+R read nothing: " << logTail().toStdString();
}

// The status menu's Voice submenu lists the reading language's voices, and a
// voice chosen there becomes that language's voice.
TEST_F(TheApplication, TheStatusMenuListsTheVoicesAndAVoiceChosenThereIsKept) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    const QString before = PrefsStore::loadReadOnly().languages.front().voice;

    const auto popUpsOf = [&] {
        std::vector<desktop::Geometry> out;
        for (const auto& w : desktop::mappedWindowsOf(pid()))
            if (w.overrideRedirect && !w.embedded && w.geometry.height > 100) out.push_back(w.geometry);
        return out;
    };
    // The voices come with the engine's catalogue shortly after launch: look
    // again until the submenu holds them.
    bool listed = false;
    for (int tries = 0; tries < 10 && !listed; ++tries) {
        std::optional<desktop::Geometry> menu;
        ASSERT_NO_FATAL_FAILURE(openStatusMenu(&menu));
        // The pointer on the top row, Read Selection, makes it the current
        // row (the rows above it are hidden); then Read Clipboard and Voice.
        desktop::movePointer(menu->x + menu->width / 2, menu->y + 12);
        for (const char* key : {"Down", "Down", "Right"}) desktop::pressKey(QString::fromLatin1(key));
        listed = desktop::waitUntil([&] { return popUpsOf().size() >= 2; }, 3);
        if (listed) break;
        desktop::pressKey(QStringLiteral("Escape"));
        desktop::pressKey(QStringLiteral("Escape"));
        pauseFor(1.0);
    }
    ASSERT_TRUE(listed) << "the Voice submenu stayed empty: " << logTail().toStdString();
    // The submenu opens on its first voice (an American one); the next one
    // is another American voice, where the reading language is British.
    desktop::pressKey(QStringLiteral("Down"));
    desktop::pressKey(QStringLiteral("Return"));
    QString after;
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            after = PrefsStore::loadReadOnly().languages.front().voice;
            return after != before;
        },
        10))
        << "still " << after.toStdString();
}

// Started by a bridge for a Connect client, a first run opens no window.
TEST_F(TheApplication, AFirstRunStartedForAConnectClientOpensNoOnboarding) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    start({"--connect"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    // The overflow check looks a second after the first window's choice (and
    // would stand down while onboarding was open).
    ASSERT_TRUE(
        desktop::waitUntil([] { return logContains(QStringLiteral("menu bar: status item visible at look")); }, 30))
        << logTail().toStdString();
    EXPECT_FALSE(window(QStringLiteral("Quorline")));
    EXPECT_FALSE(PrefsStore::loadReadOnly().hasSeenWelcome);
}

// Settings asked for on the command line opens once the terms are agreed;
// closed, it comes back for a link the desktop hands a second launch.
TEST_F(TheApplication, OpensSettingsForTheSwitchAndForASettingsLink) {
    const QString title = QStringLiteral("Quorline Settings");
    desktop::TrayHost tray;  // else the overflow notice would come up
    ASSERT_TRUE(tray.running());
    start({"--settings", "Vocabulary"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    auto settings = desktop::waitForWindow(title, 30);
    ASSERT_TRUE(settings) << "no Settings window: " << logTail().toStdString();
    EXPECT_EQ(desktop::windowPid(*settings), pid());

    // Closed through the window manager (Alt+F4), the window only hides.
    ASSERT_NO_FATAL_FAILURE(closeWithTheWindowManager(*settings));
    EXPECT_EQ(app_.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(Bundle::executableDir() + "/Quorline", {"quorline://settings/Permissions"});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(title)); }, 20))
        << "the link opened no Settings window: " << logTail().toStdString();
}

}  // namespace

namespace {

// Another process's element found on the accessibility bus by its name
// (AXTitle, which for a label or button is its text): where it shows on screen.
struct Found {
    AccessibleElement element;
    QRectF frame;
};

std::optional<Found> findElement(pid_t pid, const std::function<bool(const AccessibleElement&)>& matches) {
    const auto root = AccessibleTree::application(pid);
    if (!root) return std::nullopt;
    std::vector<std::pair<AccessibleElement, int>> todo{{*root, 0}};
    int seen = 0;
    while (!todo.empty() && ++seen < 4000) {
        const auto [element, depth] = todo.back();
        todo.pop_back();
        if (matches(element)) {
            const auto frame = AccessibleTree::frame(element);
            if (frame && frame->width() > 0 && frame->height() > 0) return Found{element, *frame};
        }
        if (depth > 30) continue;
        if (const auto kids = AccessibleTree::children(element))
            for (const auto& k : *kids) todo.emplace_back(k, depth + 1);
    }
    return std::nullopt;
}

std::optional<Found> findNamed(pid_t pid, const std::function<bool(const QString&)>& matches) {
    return findElement(pid, [&](const AccessibleElement& e) {
        const auto name = AccessibleTree::stringAttribute(e, QStringLiteral("AXTitle"));
        return name && matches(*name);
    });
}

std::optional<Found> waitForNamed(pid_t pid, const QString& name, double seconds = 30) {
    std::optional<Found> found;
    desktop::waitUntil([&] { return bool(found = findNamed(pid, [&](const QString& n) { return n == name; })); },
                       seconds);
    return found;
}

void clickAt(const QRectF& frame) { desktop::click(int(frame.center().x()), int(frame.center().y())); }

}  // namespace

// The whole first run as a user walks it: onboarding opens at its first page,
// each page is passed with clicks, the real read shortcut reads the sample
// paragraph, a real take of recorded speech passes the dictation page, and
// once finished Home lists that reading, whose row reads it again.
TEST_F(TheApplication, AFirstRunWalksEveryOnboardingPageAndHomeListsWhatWasRead) {
    Accessible::setTimeout(2.0);
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    const auto onboarding = waitForOnboarding();
    ASSERT_TRUE(onboarding) << "no onboarding on a first run: " << logTail().toStdString();
    desktop::activate(*onboarding);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == onboarding; }, 10));

    // Languages, the first page: Next confirms them.
    auto next = waitForNamed(pid(), QStringLiteral("Next"));
    ASSERT_TRUE(next) << "no Next on the first page: " << logTail().toStdString();
    clickAt(next->frame);
    ASSERT_TRUE(desktop::waitUntil([] { return PrefsStore::loadReadOnly().languagesConfirmed; }, 20))
        << "Next did not confirm the languages";

    // Setup: with the engine installed, the Continue tile leads on.
    const auto proceed = waitForNamed(pid(), QStringLiteral("Continue"), 60);
    ASSERT_TRUE(proceed) << "no Continue tile: " << logTail().toStdString();
    clickAt(proceed->frame);

    // Reading: the sample paragraph, selected in another window, read at
    // the real shortcut.
    const auto copy = waitForNamed(pid(), QStringLiteral("Copy the paragraph"), 30);
    ASSERT_TRUE(copy) << "the reading page did not open";
    clickAt(copy->frame);
    // The page's own paragraph, as the accessibility bus gives its text.
    std::optional<QString> sample;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const auto area = findElement(pid(), [](const AccessibleElement& e) {
                return AccessibleTree::role(e) == QStringLiteral("AXTextArea");
            });
            if (area) sample = AccessibleTree::stringAttribute(area->element, QStringLiteral("AXValue"));
            return sample && sample->size() > 40;
        },
        30))
        << "the sample paragraph is not on the bus";
    {
        const QString paragraph = *sample;
        HelperWindow source({"--title", "Reading Source", "--text-edit", paragraph, "--select", "0",
                             QString::number(paragraph.size())});
        ASSERT_TRUE(source.window());
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 10));
        const qint64 audioBefore = desktop::audioOutputBytes();
        desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Alt_L"), QStringLiteral("Shift_L")});
        ASSERT_TRUE(desktop::waitUntil([] { return PrefsStore::loadReadOnly().triedRead; }, 30))
            << "the read shortcut did not count: " << logTail().toStdString();
        ASSERT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 120))
            << "nothing was played: " << logTail().toStdString();
        std::optional<desktop::WindowId> panel;
        ASSERT_TRUE(desktop::waitUntil([&] { return bool(panel = window(QStringLiteral("Reading"))); }, 20));
        desktop::activate(*panel);
        desktop::waitUntil([&] { return desktop::activeWindow() == panel; }, 10);
        desktop::pressKey(QStringLiteral("Escape"));
        ASSERT_TRUE(desktop::waitUntil([&] { return !window(QStringLiteral("Reading")); }, 20));
    }
    desktop::activate(*onboarding);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == onboarding; }, 10));
    next = waitForNamed(pid(), QStringLiteral("Next"));
    ASSERT_TRUE(next);
    clickAt(next->frame);

    // Dictation: the voice key held over recorded speech fills the page's box.
    const auto heard = [&] {
        return bool(findElement(pid(), [](const AccessibleElement& e) {
            if (AccessibleTree::role(e) != QStringLiteral("AXTextField")) return false;
            const auto text = AccessibleTree::stringAttribute(e, QStringLiteral("AXValue"));
            return text && text->contains(QStringLiteral("young man"), Qt::CaseInsensitive);
        }));
    };
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == onboarding; }, 10));
    pauseFor(1.0);
    desktop::keyDown(QStringLiteral("Alt_R"));
    pauseFor(speechSeconds_ + 1.0);
    desktop::keyUp(QStringLiteral("Alt_R"));
    ASSERT_TRUE(desktop::waitUntil(heard, 120))
        << "the take did not land in the page's box: " << logTail().toStdString();
    next = waitForNamed(pid(), QStringLiteral("Next"));
    ASSERT_TRUE(next);
    clickAt(next->frame);

    // Done: the last button finishes, and Home comes up.
    const auto finish = waitForNamed(pid(), QStringLiteral("Start using Quorline"), 30);
    ASSERT_TRUE(finish) << "no finishing page";
    clickAt(finish->frame);
    ASSERT_TRUE(desktop::waitUntil([] { return PrefsStore::loadReadOnly().onboardingDone; }, 20));

    // Home lists the reading; its row reads it again.
    const auto row = [&] {
        return findNamed(pid(), [](const QString& n) { return n.startsWith(QStringLiteral("Read again: Welcome")); });
    };
    std::optional<Found> reading;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(reading = row()); }, 30))
        << "Home does not list the reading; windows: " << titles();
    const qint64 audioBefore = desktop::audioOutputBytes();
    clickAt(reading->frame);
    EXPECT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 120))
        << "the recent row did not read again: " << logTail().toStdString();

    ASSERT_NO_FATAL_FAILURE(quitFromTheStatusMenu());
    EXPECT_TRUE(app_.waitForFinished(30000)) << "Quit in the status menu left the application running";
}

// A reader frame saved at the Home card's size (what a change of the
// interface language used to store) opens the reader wide enough for its
// whole bar, under the saved top-left corner.
TEST_F(TheApplication, AReaderFrameSavedAtTheHomeCardsSizeOpensTheWholeBar) {
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    prefs.panelFrame = QStringLiteral("{{200, 200}, {360, 362}}");
    PrefsStore::save(prefs);
    start({"--text", kParagraph});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::WindowId> reading;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(reading = window(QStringLiteral("Reading"))); }, 60))
        << "no reader: " << titles() << "; " << logTail().toStdString();
    std::optional<desktop::Geometry> shown;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            shown = desktop::windowGeometry(*reading);
            return shown && shown->width > 500;
        },
        10))
        << "the reader kept the Home card's width: " << (shown ? shown->width : 0);
    EXPECT_GE(shown->height, 362);
    EXPECT_EQ(shown->x, 200);
    // Painted, with its text and bar.
    QImage look;
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            look = desktop::screenshot(reading);
            return !look.isNull() && desktop::countColour(look, Qt::black) < look.width() * look.height() / 2;
        },
        10));
    look.save(QDir::tempPath() + "/ql-app-grown-reader.png");
}

// The interface language switched in Settings (its pop-up opened with a
// click, the next language taken with the keys) while the reader is up: the
// panel, rebuilt in the new language once the reading ends, opens again at
// the reader's own size, and so it does after a restart.
TEST_F(TheApplication, ALanguageSwitchKeepsThePanelsReadingSize) {
    Accessible::setTimeout(2.0);
    desktop::TrayHost tray;  // else the no-tray notice would come up
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    // At the bottom of the screen, clear of the top of Settings: the reader floats.
    prefs.panelFrame = QStringLiteral("{{0, 0}, {820, 430}}");
    PrefsStore::save(prefs);
    QString longText;
    for (int i = 0; i < 12; ++i) longText += kParagraph + u' ';
    start({"--text", longText});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::WindowId> reading;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(reading = window(QStringLiteral("Reading"))); }, 60))
        << "no reader: " << titles() << "; " << logTail().toStdString();
    const auto sized = [](std::optional<desktop::Geometry> g) { return g && g->width == 820 && g->height == 430; };
    ASSERT_TRUE(desktop::waitUntil([&] { return sized(desktop::windowGeometry(*reading)); }, 10));

    // Settings, opened by a link handed to a second launch.
    QProcess link;
    link.setProcessEnvironment(environment_);
    link.start(Bundle::executableDir() + "/Quorline", {"quorline://settings/General"});
    ASSERT_TRUE(link.waitForFinished(20000));
    const auto settings = desktop::waitForWindow(QStringLiteral("Quorline Settings"), 30);
    ASSERT_TRUE(settings) << "no Settings window: " << titles();
    desktop::activate(*settings);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == settings; }, 10));
    // The language pop-up shows the current language by its own name.
    std::optional<Found> popup;
    desktop::waitUntil(
        [&] {
            popup = findElement(pid(), [](const AccessibleElement& e) {
                return AccessibleTree::role(e) == QStringLiteral("AXComboBox") &&
                       AccessibleTree::stringAttribute(e, QStringLiteral("AXTitle")) == QStringLiteral("English");
            });
            return bool(popup);
        },
        30);
    ASSERT_TRUE(popup) << "no language pop-up in Settings";
    const auto listOpen = [&] {
        for (const auto& w : desktop::mappedWindowsOf(pid()))
            if (w.overrideRedirect && !w.embedded && w.geometry.height > 40) return true;
        return false;
    };
    clickAt(popup->frame);
    ASSERT_TRUE(desktop::waitUntil(listOpen, 10))
        << "the language pop-up did not open, clicked at " << popup->frame.center().x() << ","
        << popup->frame.center().y();
    // English is first; the next language down is Japanese.
    desktop::pressKey(QStringLiteral("Down"));
    desktop::pressKey(QStringLiteral("Return"));
    ASSERT_TRUE(desktop::waitUntil(
        [] { return PrefsStore::loadReadOnly().displayLanguage() == AppLanguage::japanese; }, 20))
        << "the interface language did not change: " << logTail().toStdString();
    EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Quorline 設定"))); }, 20))
        << "Settings was not made again in Japanese: " << titles();

    // The reading ends with Escape; the reader's size is kept while the
    // panel is made again.
    // Escape goes to the reader only once it is in front; under load the
    // window manager can take a while to bring it there.
    QElapsedTimer sinceAsked;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const auto shown = window(QStringLiteral("Reading"));
            if (!shown) return true;
            if (sinceAsked.isValid() && sinceAsked.elapsed() < 1000) return false;
            if (desktop::activeWindow() == shown) desktop::pressKey(QStringLiteral("Escape"));
            else desktop::activate(*shown);
            sinceAsked.start();
            return false;
        },
        60))
        << "the reader did not close with Escape: " << titles();
    const auto savedSize = [] {
        const auto f = PanelFrames::parse(PrefsStore::loadReadOnly().panelFrame);
        return f ? f->size() : QSizeF();
    };
    EXPECT_EQ(savedSize(), QSizeF(820, 430));

    // Read again: the rebuilt, Japanese reader at the reading size.
    const QString japaneseReading = QStringLiteral("読み上げ中");
    const auto readAgain = [&](std::optional<desktop::WindowId>* found) {
        ASSERT_TRUE(desktop::waitUntil([&] { return bool(*found = window(japaneseReading)); }, 60))
            << "no Japanese reader: " << titles() << "; " << logTail().toStdString();
        std::optional<desktop::Geometry> g;
        EXPECT_TRUE(desktop::waitUntil([&] { return sized(g = desktop::windowGeometry(**found)); }, 10))
            << "the reader opened at " << (g ? g->width : 0) << " x " << (g ? g->height : 0);
    };
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(Bundle::executableDir() + "/Quorline", {"--text", kParagraph});
    ASSERT_TRUE(second.waitForFinished(20000));
    std::optional<desktop::WindowId> again;
    ASSERT_NO_FATAL_FAILURE(readAgain(&again));
    pauseFor(0.5);
    desktop::screenshot(again).save(QDir::tempPath() + "/ql-app-reader-after-language-switch.png");
    EXPECT_EQ(savedSize(), QSizeF(820, 430));

    // And after a restart.
    ASSERT_NO_FATAL_FAILURE(quitFromTheStatusMenu());
    ASSERT_TRUE(app_.waitForFinished(30000)) << "Quit in the status menu left the application running";
    EXPECT_EQ(savedSize(), QSizeF(820, 430));
    start({"--text", kParagraph});
    std::optional<desktop::WindowId> restarted;
    ASSERT_NO_FATAL_FAILURE(readAgain(&restarted));
    pauseFor(0.5);
    desktop::screenshot(restarted).save(QDir::tempPath() + "/ql-app-reader-after-restart.png");
}
