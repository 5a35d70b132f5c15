// The consent prompt on a real desktop: clients say hello to a real server
// whose consent interface is the application's own prompt; the prompt window
// appears, real clicks answer it, a second client waits its turn, and an
// unanswered prompt times out once.
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <unistd.h>
#include <gtest/gtest.h>

#include "connect-consent/ConsentPanel.h"
#include "connect-consent/ConsentPrompt.h"
#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/RawTestClient.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "desktop/Desktop.h"
#include "platform/desktop/Appearance.h"
#include "platform/x11/FloatingWindow.h"
#include "platform/queues/RunLoop.h"
#include "support/TestHome.h"
#include "widgets/PaperPalette.h"

namespace {

[[maybe_unused]] auto* home = testhome::registerHome("quorline-consent-desktop-");

using ConnectTestsA::Fixture;

QString typeOf(RawTestClient* c, double timeout = 10) {
    const auto m = c->next(timeout);
    return m ? m->messageType().value_or("?") : QStringLiteral("none");
}

class ConsentOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        f = Fixture::make();
        ASSERT_TRUE(f);
        prompt = ConsentPrompt::make();
        f->server->consentUI = prompt;
    }
    void TearDown() override {
        if (f) f->tearDown();
    }
    // The prompt's window once it is up on the desktop for this client.
    ConsentPanel* shownFor(const QString& name) {
        const QString title = QStringLiteral("“%1” wants to use Quorline").arg(name);
        const bool up = desktop::waitUntil(
            [&] { return prompt->panel && prompt->panel->isVisible() && prompt->panel->windowTitle() == title; }, 15);
        if (!up || !desktop::waitForWindow(title, 15)) return nullptr;
        return prompt->panel;
    }
    QPushButton* button(ConsentPanel* panel, const char* name) { return panel->findChild<QPushButton*>(name); }

    std::unique_ptr<Fixture> f;
    std::shared_ptr<ConsentPrompt> prompt;
};

TEST_F(ConsentOnDesktop, AllowGrantsDenyRefusesAndTheSecondClientWaitsItsTurn) {
    RawTestClient* one = f->client();
    RawTestClient* two = f->client();
    ASSERT_TRUE(one && two);
    one->send(Fixture::hello("org.example.one", "Writer One"));
    ASSERT_EQ(typeOf(one), "consentPending");
    ConsentPanel* panel = shownFor("Writer One");
    ASSERT_TRUE(panel) << "the prompt never appeared";
    two->send(Fixture::hello("org.example.two", "Writer Two"));
    ASSERT_EQ(typeOf(two), "consentPending");

    RunLoop::spin(0.3);  // let it paint before the picture
    const QImage shot = desktop::screenshot(panel->winId());
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath("screenshots");
    EXPECT_TRUE(shot.save("screenshots/consent-prompt.png"));
    // One prompt at a time: the second client waits with nothing more said.
    EXPECT_EQ(panel->windowTitle(), "“Writer One” wants to use Quorline");
    EXPECT_FALSE(two->next(0.5));

    QPushButton* allow = button(panel, "allowButton");
    ASSERT_TRUE(allow);
    desktop::clickOn(allow);
    const auto granted = one->next(10);
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->messageType(), "consentGranted");
    EXPECT_TRUE(granted->string("token").value_or("").size() > 0);
    EXPECT_EQ(typeOf(one), "welcome");

    panel = shownFor("Writer Two");
    ASSERT_TRUE(panel) << "the waiting client's prompt never came";
    QPushButton* deny = button(panel, "denyButton");
    ASSERT_TRUE(deny);
    desktop::clickOn(deny);
    const auto denied = two->next(10);
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->messageType(), "consentDenied");
    EXPECT_EQ(denied->string("reason"), "user");
    EXPECT_TRUE(desktop::waitUntil([&] { return !prompt->panel || !prompt->panel->isVisible(); }));
    std::vector<QString> grantedTo;
    for (const GrantRecord& g : f->store->grants()) grantedTo.push_back(g.clientId);
    EXPECT_EQ(grantedTo, std::vector<QString>{"org.example.one"});
}

TEST_F(ConsentOnDesktop, AnUnansweredPromptTimesOutOnce) {
    f->server->consentTimeoutSeconds = 2;
    RawTestClient* c = f->client();
    ASSERT_TRUE(c);
    c->send(Fixture::hello("org.example.slow", "Slow Writer"));
    ASSERT_EQ(typeOf(c), "consentPending");
    ASSERT_TRUE(shownFor("Slow Writer"));
    const auto answer = c->next(20);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->messageType(), "consentDenied");
    EXPECT_EQ(answer->string("reason"), "timeout");
    // Nothing after the one answer: the connection ends, and the prompt is gone.
    const auto rest = c->readUntilClosed(10);
    EXPECT_TRUE(rest.messages.empty());
    EXPECT_TRUE(rest.closed);
    EXPECT_TRUE(desktop::waitUntil([&] { return !prompt->panel || !prompt->panel->isVisible(); }));
    EXPECT_TRUE(f->store->grants().empty());
}

// The prompt comes up on every desktop, as the pill does: switched to
// another desktop, the user still sees it.
TEST_F(ConsentOnDesktop, ThePromptShowsOnEveryDesktop) {
    RawTestClient* c = f->client();
    ASSERT_TRUE(c);
    c->send(Fixture::hello("org.example.everywhere", "Everywhere Writer"));
    ASSERT_EQ(typeOf(c), "consentPending");
    ConsentPanel* panel = shownFor("Everywhere Writer");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(desktop::waitUntil([&] { return FloatingWindow::isOnEveryDesktop(panel); }, 5))
        << "the prompt is kept to one desktop";
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"set_desktop", "1"}), 0);
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            for (const auto& w : desktop::mappedWindowsOf(::getpid()))
                if (w.id == panel->winId()) return true;
            return false;
        },
        5))
        << "the prompt is gone from the other desktop";
    QProcess::execute(QStringLiteral("xdotool"), {"set_desktop", "0"});
}

// With two displays the prompt comes up where the user looks: on the display
// of the client's window, else on the one under the pointer; never simply on
// the primary one.
TEST_F(ConsentOnDesktop, ThePromptOpensOnTheClientsDisplayElseThePointers) {
    QScreen* other = desktop::splitAndTakeTheSecondDisplay();
    ASSERT_TRUE(other) << "no second display (RandR monitors)";
    QScreen* primary = QGuiApplication::primaryScreen();
    const auto centreOn = [](ConsentPanel* panel) -> QScreen* {
        const auto g = desktop::windowGeometry(panel->winId());
        return g ? QGuiApplication::screenAt(QPoint(g->x + g->width / 2, g->y + g->height / 2)) : nullptr;
    };

    // The client (this process) has a window on the other display; the pointer is on the primary one.
    QWidget client;
    client.setWindowTitle(QStringLiteral("Client On The Right"));
    client.setGeometry(other->geometry().center().x() - 200, 200, 400, 300);
    client.show();
    ASSERT_TRUE(desktop::waitForWindow(QStringLiteral("Client On The Right")));
    desktop::movePointer(primary->geometry().center().x(), primary->geometry().center().y());
    RawTestClient* one = f->client();
    ASSERT_TRUE(one);
    one->send(Fixture::hello("org.example.right", "Right Writer"));
    ASSERT_EQ(typeOf(one), "consentPending");
    ConsentPanel* panel = shownFor("Right Writer");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(desktop::waitUntil([&] { return centreOn(panel) == other; }, 5)) << "not on the client's display";
    desktop::clickOn(button(panel, "denyButton"));
    ASSERT_EQ(typeOf(one), "consentDenied");

    // Without a window of the client, the pointer's display.
    client.hide();
    ASSERT_TRUE(desktop::waitUntil([&] { return !client.isVisible(); }, 5));
    RunLoop::spin(0.3);
    desktop::movePointer(other->geometry().center().x(), other->geometry().center().y());
    RawTestClient* two = f->client();
    ASSERT_TRUE(two);
    two->send(Fixture::hello("org.example.pointer", "Pointer Writer"));
    ASSERT_EQ(typeOf(two), "consentPending");
    panel = shownFor("Pointer Writer");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(desktop::waitUntil([&] { return centreOn(panel) == other; }, 5)) << "not on the pointer's display";
}

// A long path is cut in the middle, so its start and its file name both
// show; the whole path is the tip. Dark, the prompt has an edge of its own.
TEST(ConsentPanelLook, ALongPathIsCutInTheMiddleAndTheDarkPromptHasAnEdge) {
    ConsentRequest request;
    request.appName = QStringLiteral("my-script");
    request.clientId = QStringLiteral("dev.my-script");
    request.identity.string = QStringLiteral("unverified:dev.my-script");
    const QString path = QStringLiteral("/home/robin/.local/share/applications/dev.my-script.quite-long-name.desktop");
    request.identity.bundlePath = path;
    // The content takes the countdown label over.
    std::unique_ptr<QWidget> content(ConsentPanel::content(request, new QLabel, {}, {}));
    QLabel* shown = nullptr;
    for (QLabel* l : content->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("/home/"))) shown = l;
    ASSERT_TRUE(shown) << "no path shown";
    EXPECT_TRUE(shown->text().contains(QChar(0x2026))) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().endsWith(QStringLiteral(".desktop"))) << shown->text().toStdString();
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), 300);
    EXPECT_EQ(shown->toolTip(), path);

    auto queue = ConsentQueue::make();
    std::shared_ptr<ConsentQueue::Entry> entry;
    queue->show = [&](const std::shared_ptr<ConsentQueue::Entry>& e, ConsentQueue::Answer) { entry = e; };
    queue->log = [](const QString&) {};
    queue->ask(request, [](bool) {});
    ASSERT_TRUE(entry);
    ConsentPanel panel(entry, [](bool) {});
    panel.stop();
    Appearance::setWindowAppearance(&panel, true);
    PaperPalette::apply(&panel, true);
    QImage image(panel.size(), QImage::Format_ARGB32);
    panel.render(&image);
    const QColor inside = image.pixelColor(image.width() / 2, image.height() - 4);
    const QColor edge = image.pixelColor(image.width() / 2, image.height() - 1);
    EXPECT_GT(std::abs(edge.lightness() - inside.lightness()), 12) << "no edge around the dark prompt";
    queue->entries.front()->withdraw();
}

}  // namespace
