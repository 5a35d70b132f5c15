// The controls pill on a real desktop: a client's window is open, its
// Connect reading plays with the real speech engine, the pill appears on the
// client's screen, real clicks pause it, change its speed and stop it, it
// hides after the end, and a pill dragged away comes back where it was left;
// under the listening halo, a click on the pill's pause button still pauses.
#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include "X11Desktop.h"
#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/RawTestClient.h"
#include "connect-sessions/ConnectPillController.h"
#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/ConnectSessionController.h"
#include "connect-sessions/pill/ConnectPillButton.h"
#include "connect-sessions/pill/ConnectPillView.h"
#include "connect-sessions/pill/ConnectPillWindow.h"
#include "connect/ConnectReadingHost.h"
#include "connect/ConnectServer.h"
#include "desktop/Desktop.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/queues/RunLoop.h"
#include "platform/x11/Compositing.h"
#include "shell/HaloWindow.h"
#include "shell/NoticeBubble.h"
#include "support/ReadingEngineHome.h"

namespace {

using ConnectTestsA::FakeConsentUI;
using ConnectTestsA::Fixture;

// Long enough to be still reading when the last click lands on a loaded machine.
const QString& kText() {
    static const QString v = [] {
        QString text;
        for (int i = 1; i <= 40; ++i)
            text += QStringLiteral("This is sentence number %1 of a long reading that keeps going. ").arg(i);
        return text.trimmed();
    }();
    return v;
}

class TestHost final : public ConnectReadingHost {
public:
    bool isLaunched() const override { return true; }
    bool panelIsReading() const override { return false; }
    void stopPanelReading() override {}
    void connectSpeaking(bool) override {}
    ReaderPrefs readerPrefs() const override {
        return {
            QStringLiteral("af_heart"), 1.0, {{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("af_heart")}}};
    }
    void fallbackRead() override {}
    void saveVoice(const QString&) override {}
    void saveSpeed(double) override {}
};

// Where the window manager really put the widget's window.
QPoint onScreen(QWidget* w, QPoint inWidget) {
    QWidget* window = w->window();
    const QPoint inWindow = w->mapTo(window, inWidget);
    const auto placed = desktop::windowGeometry(window->winId());
    return placed ? QPoint(placed->x, placed->y) + inWindow : w->mapToGlobal(inWidget);
}

void clickOn(QWidget* w) {
    const QPoint p = onScreen(w, w->rect().center());
    desktop::click(p.x(), p.y());
}

// Messages until one of the type (and state) arrives.
bool waitFor(RawTestClient* c, const QString& type, const QString& state = {}, double seconds = 60) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000) {
        const auto m = c->next(1);
        if (!m) continue;
        if (m->messageType() == type && (state.isEmpty() || m->string("state") == state)) return true;
    }
    return false;
}

class PillOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        readingtest::homeRoot(QStringLiteral("ql-pill-"));
        ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
        fixture = Fixture::make(std::nullopt, true, false);
        ASSERT_TRUE(fixture);
        fixture->ui->mode = FakeConsentUI::Mode::allow;
        router = std::make_shared<ConnectRouter>();
        router->host = host;
        fixture->server->sink = router;
        pill = std::make_shared<ConnectPillController>();
        pill->isEnabled = [] { return true; };
        std::weak_ptr<ConnectPillController> weak = pill;
        pill->makeDisplay = [this, weak]() -> std::shared_ptr<ConnectPillDisplay> {
            window = std::make_shared<ConnectPillWindow>(weak);
            return window;
        };
        pill->attach(router);
    }
    void TearDown() override {
        if (fixture) fixture->tearDown();
        RunLoop::spin(0.1);
        readingtest::stopEngine();
    }
    // The client's window on screen and its connection, ready.
    void openClient(QWidget& clientWindow, RawTestClient** client) {
        clientWindow.setWindowTitle(QStringLiteral("Client Notes"));
        clientWindow.resize(480, 320);
        clientWindow.show();
        ASSERT_TRUE(desktop::waitForWindow(QStringLiteral("Client Notes"), 20));
        *client = fixture->readyClient(QStringLiteral("org.example.notes"));
        ASSERT_TRUE(*client);
    }
    void read(RawTestClient* c, const QString& sessionId) {
        c->send({{"type", "read"}, {"id", 1}, {"sessionId", sessionId}, {"text", kText()}});
    }
    bool pillShown() { return window && window->panel().isVisible() && window->panel().windowOpacity() > 0.5; }
    // The client's text read, with the pill placed on the desktop.
    void readWithThePill(RawTestClient* c, const QString& sessionId) {
        read(c, sessionId);
        ASSERT_TRUE(waitFor(c, "state", "playing", 120)) << "the reading never played";
        ASSERT_TRUE(desktop::waitUntil([&] { return pillShown(); }, 20)) << "the pill never appeared";
        ASSERT_TRUE(
            desktop::waitUntil([&] { return desktop::windowGeometry(window->panel().winId()).has_value(); }, 10));
    }

    std::unique_ptr<Fixture> fixture;
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    std::shared_ptr<ConnectRouter> router;
    std::shared_ptr<ConnectPillController> pill;
    std::shared_ptr<ConnectPillWindow> window;
};

TEST_F(PillOnDesktop, ControlsTheClientsReadingAndComesBackWhereItWasLeft) {
    QWidget clientWindow;
    RawTestClient* client = nullptr;
    ASSERT_NO_FATAL_FAILURE(openClient(clientWindow, &client));

    ASSERT_NO_FATAL_FAILURE(readWithThePill(client, QStringLiteral("p1")));
    ConnectPillPanel& panel = window->panel();
    RunLoop::spin(0.5);  // the fade-in
    QDir().mkpath("screenshots");
    EXPECT_TRUE(desktop::screenshot().save("screenshots/pill-beside-client.png"));
    const auto pillAt = desktop::windowGeometry(panel.winId());
    const auto clientAt = desktop::windowGeometry(clientWindow.winId());
    ASSERT_TRUE(pillAt && clientAt);
    const QRect screen = clientWindow.screen()->geometry();
    EXPECT_TRUE(screen.contains(QRect(pillAt->x, pillAt->y, pillAt->width, pillAt->height)));

    ConnectPillView* view = panel.pillView;
    clickOn(view->playButton);
    EXPECT_TRUE(waitFor(client, "state", "paused", 20)) << "the pause click did not reach the client";

    clickOn(view->speedButton);
    ASSERT_TRUE(desktop::waitUntil([&] { return view->openMenu() && view->openMenu()->isVisible(); }, 10));
    QMenu* menu = view->openMenu();
    QAction* faster = nullptr;
    for (QAction* a : menu->actions())
        if (a->data().toDouble() == 1.5) faster = a;
    ASSERT_TRUE(faster);
    const QPoint item = onScreen(menu, menu->actionGeometry(faster).center());
    desktop::click(item.x(), item.y());
    ASSERT_TRUE(desktop::waitUntil([&] { return router->activeSession && router->activeSession->rate == 1.5; }, 10));

    // Dragged by its background, the pill keeps the new place.
    const QPoint grab = onScreen(view, QPoint(view->width() / 2, view->height() - 3));
    ASSERT_TRUE(desktop::dragWhileSpinning(grab.x(), grab.y(), grab.x() - 120, grab.y() - 150))
        << "the drag never ended";
    RunLoop::spin(0.3);
    const auto dropped = desktop::windowGeometry(panel.winId());
    ASSERT_TRUE(dropped);
    EXPECT_NE(QPoint(dropped->x, dropped->y), QPoint(pillAt->x, pillAt->y));

    clickOn(view->stopButton);
    EXPECT_TRUE(waitFor(client, "ended", {}, 20)) << "stop did not end the session";
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    ASSERT_TRUE(desktop::waitUntil([&] { return !panel.isVisible(); }, 10)) << "the pill stayed after the end";
    EXPECT_GE(sinceEnd.elapsed(), 700);  // about a second after the end, not at once

    read(client, QStringLiteral("p2"));
    ASSERT_TRUE(waitFor(client, "state", "playing", 120));
    ASSERT_TRUE(desktop::waitUntil([&] { return pillShown(); }, 20));
    RunLoop::spin(0.5);
    const auto back = desktop::windowGeometry(window->panel().winId());
    ASSERT_TRUE(back);
    EXPECT_LE(std::abs(back->x - dropped->x), 2);
    EXPECT_LE(std::abs(back->y - dropped->y), 2);
}

// A desktop panel that takes room at the bottom of the screen while the pill
// shows there moves the pill up into the room that is left.
TEST_F(PillOnDesktop, MovesUpWhenAPanelTakesTheBottomOfTheScreen) {
    QWidget clientWindow;
    RawTestClient* client = nullptr;
    ASSERT_NO_FATAL_FAILURE(openClient(clientWindow, &client));
    ASSERT_NO_FATAL_FAILURE(readWithThePill(client, QStringLiteral("p1")));
    ConnectPillPanel& panel = window->panel();
    const auto before = desktop::windowGeometry(panel.winId());
    QScreen* screen = QGuiApplication::primaryScreen();
    const int bottom = screen->geometry().bottom() + 1;
    const int room = 160;
    ASSERT_GT(before->y + before->height, bottom - room) << "the pill does not start near the bottom";

    const unsigned long dock = x11desktop::addBottomPanel(room);
    ASSERT_TRUE(desktop::waitUntil([&] { return screen->availableGeometry().bottom() + 1 <= bottom - room; }, 10))
        << "the window manager did not give the panel its room";
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            const auto g = desktop::windowGeometry(panel.winId());
            return g && g->y + g->height <= bottom - room;
        },
        10))
        << "the pill stayed under the panel";
    x11desktop::removePanel(dock);
}

// The halo lies over the bottom of the screen above every window; where a
// compositor runs it is a band 110 high. With the pill dragged into that band
// and the halo shown over it, a real click on the pause button passes through
// the halo to the pill and pauses the client's reading.
TEST_F(PillOnDesktop, WithTheHaloShowingAClickOnThePauseButtonPauses) {
    // A compositor announces itself by owning the _NET_WM_CM_S<n> selection;
    // the halo then takes its full band.
    const unsigned long owner = x11desktop::announceCompositor();
    Compositing::watch();
    ASSERT_TRUE(desktop::waitUntil([] { return Compositing::isActive(); }, 5));

    QWidget clientWindow;
    RawTestClient* client = nullptr;
    ASSERT_NO_FATAL_FAILURE(openClient(clientWindow, &client));
    read(client, QStringLiteral("h1"));
    ASSERT_TRUE(waitFor(client, "state", "playing", 120)) << "the reading never played";
    ASSERT_TRUE(desktop::waitUntil([&] { return pillShown(); }, 20)) << "the pill never appeared";
    ConnectPillPanel& panel = window->panel();
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::windowGeometry(panel.winId()).has_value(); }, 10));
    RunLoop::spin(0.5);
    ConnectPillView* view = panel.pillView;

    // The pill dragged down to the screen's bottom edge, into the halo's band.
    const QRect screen = clientWindow.screen()->geometry();
    const QPoint grab = onScreen(view, QPoint(view->width() / 2, view->height() - 3));
    ASSERT_TRUE(desktop::dragWhileSpinning(grab.x(), grab.y(), grab.x(), screen.bottom() - 8)) << "the drag never ended";
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const QPoint play = onScreen(view->playButton, view->playButton->rect().center());
            return play.y() > screen.bottom() - int(HaloWindow::height) + 10;
        },
        5))
        << "the pill was not dragged into the halo's band";

    HaloWindow halo;
    halo.show();
    halo.setSteady(1.0);
    const auto band = [&] { return desktop::windowGeometry(halo.winId()); };
    ASSERT_TRUE(desktop::waitUntil([&] { return band() && band()->height == int(HaloWindow::height); }, 5))
        << "the halo did not take its band";
    RunLoop::spin(0.5);
    const QPoint play = onScreen(view->playButton, view->playButton->rect().center());
    const auto haloAt = band();
    ASSERT_TRUE(QRect(haloAt->x, haloAt->y, haloAt->width, haloAt->height).contains(play))
        << "the pause button is not under the halo";
    ASSERT_GT(x11desktop::stackingIndex(halo.winId()), x11desktop::stackingIndex(panel.winId())) << "the halo is not above the pill";
    QDir().mkpath("screenshots");
    EXPECT_TRUE(desktop::screenshot().save("screenshots/pill-under-halo.png"));

    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::passesClicksThrough(halo.winId()); }, 10));
    desktop::click(play.x(), play.y());
    EXPECT_TRUE(waitFor(client, "state", "paused", 20)) << "the click on the pause button under the halo did not pause";
    EXPECT_TRUE(halo.isVisible());

    halo.hide();
    x11desktop::withdrawCompositor(owner);
}

}  // namespace

// A compositor that starts or ends while Quorline runs is told as it happens:
// the halo's band and the panels' see-through corners follow it.
TEST(CompositingOnDesktop, ACompositorThatComesAndGoesIsToldEachTime) {
    Compositing::watch();
    ASSERT_FALSE(Compositing::isActive()) << "the bed runs openbox alone";
    int told = 0;
    auto token = NotificationCenter::shared().addObserver(Compositing::changed(), [&](const Notification&) { ++told; });
    const unsigned long owner = x11desktop::announceCompositor();
    EXPECT_TRUE(desktop::waitUntil([&] { return told == 1 && Compositing::isActive(); }, 5));
    x11desktop::withdrawCompositor(owner);
    EXPECT_TRUE(desktop::waitUntil([&] { return told == 2 && !Compositing::isActive(); }, 5));
    NotificationCenter::shared().removeObserver(token);
}

// Without a compositor the pill and the notice are square: the corners of
// what the screen shows are their own colour, not black.
TEST(CompositingOnDesktop, ThePillAndTheNoticeHaveNoBlackCornersWithoutACompositor) {
    ASSERT_FALSE(Compositing::isActive()) << "the bed runs openbox alone";
    const auto isBlack = [](const QColor& c) { return c.red() < 12 && c.green() < 12 && c.blue() < 12; };
    ConnectPillPanel pillPanel;
    ConnectPillModel model;
    model.phase = SessionPhase::playing;
    model.appName = QStringLiteral("Notes");
    pillPanel.pillView->apply(model);
    pillPanel.pillView->adjustSize();
    pillPanel.resize(pillPanel.pillView->size());
    pillPanel.move(200, 200);
    pillPanel.show();
    NoticeBubble notice;
    notice.present(QStringLiteral("Nothing to read. Select some text, or copy it, then press Right Ctrl."));
    QDir().mkpath("screenshots");
    for (QWidget* w : {static_cast<QWidget*>(&pillPanel), static_cast<QWidget*>(&notice)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::windowGeometry(w->winId()).has_value(); }, 10));
        QImage shot;
        // Drawn once mapped: the middle of its left edge is its own colour.
        ASSERT_TRUE(desktop::waitUntil(
            [&] {
                shot = desktop::screenshot(w->winId());
                return !shot.isNull() && shot.width() > 20 && !isBlack(shot.pixelColor(1, shot.height() / 2));
            },
            10));
        shot.save("screenshots/corners-" + w->objectName() + ".png");
        for (const QPoint& corner : {QPoint(0, 0), QPoint(shot.width() - 1, 0), QPoint(0, shot.height() - 1),
                                     QPoint(shot.width() - 1, shot.height() - 1)})
            EXPECT_FALSE(isBlack(shot.pixelColor(corner))) << corner.x() << "," << corner.y();
    }
}
