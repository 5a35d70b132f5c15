#pragma once
// The application as a user starts it on a private desktop, for the tests of
// this folder: a test home with the speech engine, the recorded speech the
// disk microphone plays, a Connect client written from the protocol, and the
// steps a user takes (agreeing to the terms, the tray's status menu, closing
// windows through the window manager).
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
#include "platform/atspi/AccessibleTree.h"
#include "platform/audio/AudioFile.h"
#include "platform/files/Bundle.h"
#include "shell/ReviewAsk.h"
#include "shell/app/PanelFrames.h"
#include "support/ReadingEngineHome.h"
#include "widgets/Paper.h"

namespace apptest {

using desktop::HelperWindow;

inline const QString kParagraph = QStringLiteral(
    "The quick brown fox jumps over the lazy dog. A second sentence follows it here, slowly and clearly. "
    "Then a third sentence carries the reading along, and a fourth one ends the paragraph.");

inline QString speech(const char* id) {
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") +
           QString::fromLatin1(id) + ".wav";
}

inline QString logTail() {
    QFile f(Log::url());
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(no log)");
    const QByteArray all = f.readAll();
    return QString::fromUtf8(all.right(6000));
}

inline bool logContains(const QString& line) {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(line);
}

// The disk audio driver starts its file afresh whenever the output opens, so
// playing shows as a file that changed from `before` and holds audio.
inline bool played(qint64 before) {
    const qint64 now = desktop::audioOutputBytes();
    return now != before && now > 48000;
}

// Waits, spinning the event loop, without a condition.
inline void pauseFor(double seconds) {
    desktop::waitUntil([] { return false; }, seconds);
}

// What the SDL disk driver plays in as the microphone: 48 kHz mono floats,
// a little silence, the recording, then silence (the driver adds more).
inline QString microphoneFile(const QString& wav) {
    const auto samples = AudioFile::readMono(wav, 48000);
    if (!samples) return {};
    std::vector<float> all(48000 / 4, 0.0f);
    all.insert(all.end(), samples->begin(), samples->end());
    all.resize(all.size() + 48000, 0.0f);
    const QString path = readingtest::homeRoot() + "/microphone.raw";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(reinterpret_cast<const char*>(all.data()), qint64(all.size() * sizeof(float)));
    return path;
}

// Another process's element found on the accessibility bus by its name
// (AXTitle, which for a label or button is its text): where it shows on screen.
struct Found {
    AccessibleElement element;
    QRectF frame;
};

inline std::optional<Found> findElement(pid_t pid, const std::function<bool(const AccessibleElement&)>& matches) {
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

inline std::optional<Found> findNamed(pid_t pid, const std::function<bool(const QString&)>& matches) {
    return findElement(pid, [&](const AccessibleElement& e) {
        const auto name = AccessibleTree::stringAttribute(e, QStringLiteral("AXTitle"));
        return name && matches(*name);
    });
}

inline std::optional<Found> waitForNamed(pid_t pid, const QString& name, double seconds = 30) {
    std::optional<Found> found;
    desktop::waitUntil([&] { return bool(found = findNamed(pid, [&](const QString& n) { return n == name; })); },
                       seconds);
    return found;
}

// The keys typed now (Ctrl+End, then "zq") land in the text of `source`'s field, which held `before`.
inline void expectTypingReaches(HelperWindow& source, const QString& before) {
    source.drainLines();
    desktop::pressKey(QStringLiteral("End"), {QStringLiteral("Control_L")});
    desktop::typeText(QStringLiteral("zq"));
    QStringList seen;
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            seen += source.drainLines();
            return seen.contains(QStringLiteral("text ") + before + QStringLiteral("zq"));
        },
        10))
        << "typing did not reach the source: " << seen.join(QStringLiteral(" | ")).toStdString();
}

inline void clickAt(const QRectF& frame) { desktop::click(int(frame.center().x()), int(frame.center().y())); }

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

// A client let in by the application named in the discovery file (the
// hello answered with welcome); none when it was not.
inline std::unique_ptr<ConnectClient> welcomedClient(const QString& discovery) {
    QFile file(discovery);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const QString socket = QJsonDocument::fromJson(file.readAll()).object().value("socket").toString();
    auto client = std::make_unique<ConnectClient>(socket);
    if (!client->connected()) return nullptr;
    client->send({{"type", "hello"},
                  {"protocol", "quorline-connect"},
                  {"versions", QJsonArray{1}},
                  {"client", QJsonObject{{"id", "com.example.e2e"}, {"name", "End to end"}, {"version", "1"}}},
                  {"capabilities", QJsonArray{"word-events"}}});
    while (auto m = client->next(30))
        if ((*m)["type"] == "welcome") return client;
    return nullptr;
}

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
        microphone_ = microphoneFile(speech("0880"));
        ASSERT_FALSE(microphone_.isEmpty()) << "the recording could not be read";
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

    // Started past onboarding, the terms agreed, until its Connect discovery
    // file (its path into `discovery`, when asked) is written.
    void startPastOnboarding(double seconds, QString* discovery = nullptr) {
        Prefs prefs = PrefsStore::loadReadOnly();
        prefs.onboardingDone = true;
        PrefsStore::save(prefs);
        start();
        ASSERT_NO_FATAL_FAILURE(agreeToTerms());
        const QString path = ConnectPaths::dir() + "/" + ConnectPaths::discoveryFileName();
        ASSERT_TRUE(desktop::waitUntil([&] { return QFile::exists(path); }, seconds)) << logTail().toStdString();
        if (discovery) *discovery = path;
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
        const QRect at(icon->geometry.x, icon->geometry.y, icon->geometry.width, icon->geometry.height);
        desktop::rightClickUntil([&] { return std::optional<QRect>(at); }, [&] { return bool(*menu = menuOpen()); });
        ASSERT_TRUE(*menu) << "no status menu after a right click";
    }

    // Launch has grabbed the shortcuts: the read shortcut's grab comes just
    // before the voice key's listener, which logs this.
    void waitForTheShortcutGrab() {
        ASSERT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("hotkey: event tap active")); }, 60))
            << logTail().toStdString();
    }

    void quitFromTheStatusMenu() {
        std::optional<desktop::Geometry> menu;
        ASSERT_NO_FATAL_FAILURE(openStatusMenu(&menu));
        // Quit is the bottom row.
        desktop::click(menu->x + menu->width / 2, menu->y + menu->height - 12);
    }

    // The voice key held until the application has read the microphone
    // file to its end (a loaded machine starts the recording late); on the
    // key's release the take holds every word.
    void holdTheVoiceKeyThroughTheRecording() {
        desktop::keyDown(QStringLiteral("Alt_R"));
        const bool heard = desktop::waitUntilReadToEnd(pid(), microphone_, 120);
        desktop::keyUp(QStringLiteral("Alt_R"));
        ASSERT_TRUE(heard) << "the microphone was not read to its end: " << logTail().toStdString();
    }

    // The recording dictated; what landed in the target's field ("young
    // man" is in the recording).
    void dictateTheRecordingInto(HelperWindow& target) {
        ASSERT_NO_FATAL_FAILURE(holdTheVoiceKeyThroughTheRecording());
        const auto landed = target.waitForLine(QStringLiteral("text Notes: "), 90);
        ASSERT_TRUE(landed) << "nothing landed: " << logTail().toStdString();
        EXPECT_TRUE(landed->contains(QStringLiteral("young man"), Qt::CaseInsensitive)) << landed->toStdString();
    }

    QProcessEnvironment environment_;
    QString microphone_;
    QProcess app_;
};

}  // namespace apptest
