// Settings › Connections on a real desktop, over a real Connect server and
// its store in a test home: granted clients are listed with their states and
// last use, a client that connects over the socket appears, an XTest click
// on Revoke removes its grants and closes it so its old token is refused,
// the Connect switch turned off closes clients and refuses new ones, and a
// deep link opens a setup page only while its client is not connected.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QListWidget>
#include <gtest/gtest.h>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/RawTestClient.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "desktop/Desktop.h"
#include "platform/desktop/Appearance.h"
#include "platform/queues/RunLoop.h"
#include "support/TestHome.h"
#include "widgets/SettingsSwitch.h"
#include "widgets/WrappingLabel.h"
#include "windows/settings/ConnectionsPane.h"
#include "windows/settings/PluginSetupPage.h"
#include "windows/settings/SettingsWindow.h"

namespace {

[[maybe_unused]] auto* home = testhome::registerHome("quorline-connections-desktop-");

using ConnectTestsA::Fixture;

std::optional<QString> typeOf(RawTestClient* c, double timeout = 10) {
    const auto m = c->next(timeout);
    if (!m) return std::nullopt;
    return m->messageType();
}

class ConnectionsOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        f = Fixture::make();
        ASSERT_TRUE(f);
        padToken = *f->store->mintGrant("com.example.pad", "unverified:com.example.pad", "Pad");
        draftToken = *f->store->mintGrant("com.example.draft", "unverified:com.example.draft", "Draft");
        window = std::make_unique<SettingsWindow>();
        ConnectionsPane& pane = *window->connections;
        auto store = f->store;
        pane.store = [store] { return store; };
        // Obsidian is "installed" so its row offers a setup page.
        pane.appURL = [](const QString& id) -> std::optional<QString> {
            if (id == "md.obsidian") return QStringLiteral("/opt/obsidian");
            return std::nullopt;
        };
        pane.launch = [](const QString&) {};
        window->refresh(Prefs());
        window->select("Connections");
        window->show();
        ASSERT_TRUE(desktop::waitForWindow(window->windowTitle()).has_value());
        ASSERT_TRUE(desktop::waitUntil([this] { return window->isActiveWindow(); }));
    }
    void TearDown() override {
        window.reset();
        if (f) f->tearDown();
    }
    ConnectionsPane& pane() { return *window->connections; }
    ConnectionsPane::Row* otherRow(const QString& clientId) {
        for (const auto& row : pane().otherRows)
            if (row->other && row->other->clientId == clientId) return row.get();
        return nullptr;
    }
    RawTestClient* helloWithToken(const QString& clientId, const QString& token) {
        RawTestClient* client = f->client();
        if (client) ConnectTestsA::sendQuietly(client, Fixture::hello(clientId, "Test App", token));
        return client;
    }
    void shoot(const QString& name) {
        RunLoop::spin(0.3);  // let it paint before the picture
        const QImage shot = desktop::screenshot(window->winId());
        ASSERT_FALSE(shot.isNull());
        QDir().mkpath("screenshots");
        EXPECT_TRUE(shot.save("screenshots/" + name));
    }

    std::unique_ptr<Fixture> f;
    std::unique_ptr<SettingsWindow> window;
    QString padToken, draftToken;
};

TEST_F(ConnectionsOnDesktop, AClientThatConnectsIsListedAndAClickOnRevokeShutsItOut) {
    ConnectionsPane::Row* pad = otherRow("com.example.pad");
    ConnectionsPane::Row* draft = otherRow("com.example.draft");
    ASSERT_TRUE(pad && draft);
    for (auto* row : {pad, draft}) {
        EXPECT_EQ(row->status->text(), "Connected");
        EXPECT_TRUE(row->name->toolTip().contains("Used just now")) << row->name->toolTip().toStdString();
        EXPECT_FALSE(row->verification->isHidden());  // every client here is unverified
    }

    // A new client says hello over the socket and is granted: the pane
    // follows the store and lists it.
    RawTestClient* live = f->readyClient("com.example.live");
    ASSERT_TRUE(live);
    ASSERT_TRUE(desktop::waitUntil([&] { return otherRow("com.example.live") != nullptr; }));
    std::optional<QString> liveGrant;
    for (const auto& g : f->store->grants())
        if (g.clientId == "com.example.live") liveGrant = g.id;
    ASSERT_TRUE(liveGrant);
    shoot("connections-light.png");
    Appearance::setApplicationAppearance(false);  // the first resolution is not announced
    Appearance::setApplicationAppearance(true);
    pane().reload();
    shoot("connections-dark.png");
    Appearance::setApplicationAppearance(std::nullopt);

    // Pad reconnects with its token, then a real click revokes it.
    RawTestClient* padClient = helloWithToken("com.example.pad", padToken);
    ASSERT_TRUE(padClient);
    ASSERT_EQ(typeOf(padClient), "welcome");
    QPushButton* revoke = otherRow("com.example.pad")->button;
    ASSERT_TRUE(desktop::waitUntil([&] { return revoke->isVisible(); }));
    desktop::clickOn(revoke);
    const auto [messages, closed] = padClient->readUntilClosed(10);
    EXPECT_TRUE(closed) << "the revoked client stayed connected";
    EXPECT_TRUE(desktop::waitUntil([&] { return otherRow("com.example.pad") == nullptr; }));
    for (const auto& g : f->store->grants()) EXPECT_NE(g.clientId, "com.example.pad");
    EXPECT_NE(otherRow("com.example.draft"), nullptr);

    // Its old token is refused.
    RawTestClient* again = helloWithToken("com.example.pad", padToken);
    ASSERT_TRUE(again);
    const auto refusal = again->next(10);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->messageType(), "error") << ConnectTestsA::printed(*refusal).toStdString();
    EXPECT_EQ(refusal->string("code"), "unauthorized");
}

TEST_F(ConnectionsOnDesktop, TurningConnectOffClosesClientsAndRefusesNewOnes) {
    RawTestClient* draft = helloWithToken("com.example.draft", draftToken);
    ASSERT_TRUE(draft);
    ASSERT_EQ(typeOf(draft), "welcome");
    desktop::clickOn(pane().enabledCheck);
    ASSERT_TRUE(desktop::waitUntil([&] { return !f->store->settings().enabled; }));
    EXPECT_TRUE(desktop::waitUntil([&] { return !pane().disabledNote->isHidden(); }));
    const auto [messages, closed] = draft->readUntilClosed(10);
    EXPECT_TRUE(closed) << "a connected client stayed connected with Connect off";

    RawTestClient* pad = helloWithToken("com.example.pad", padToken);
    ASSERT_TRUE(pad);
    const auto [answers, padClosed] = pad->readUntilClosed(10);
    QStringList types;
    for (const auto& m : answers) types << m.messageType().value_or("?");
    EXPECT_FALSE(types.contains("welcome")) << types.join(",").toStdString();
    EXPECT_TRUE(padClosed);
}

TEST_F(ConnectionsOnDesktop, ADeepLinkOpensASetupPageOnlyWhileNotConnected) {
    window->open("Connections", QStringLiteral("obsidian"));
    EXPECT_EQ(window->currentConnectionSetupID, QStringLiteral("obsidian"));
    ASSERT_NE(pane().setupPage, nullptr);
    EXPECT_TRUE(desktop::waitUntil([&] { return pane().setupPage->connectButton->isVisible(); }));
    shoot("connections-setup.png");

    (void)f->store->mintGrant("md.obsidian.plugin.quorline", "unverified:md.obsidian.plugin.quorline", "Obsidian");
    window->select("General");
    window->open("Connections", QStringLiteral("obsidian"));
    EXPECT_EQ(window->currentTabID, QStringLiteral("Connections"));
    EXPECT_FALSE(window->currentConnectionSetupID.has_value());
}

// With a setup page open, a real click on the Connections row, the row
// already selected, returns to the Connections pane.
TEST_F(ConnectionsOnDesktop, AClickOnTheSelectedRowLeavesTheSetupPage) {
    window->open("Connections", QStringLiteral("obsidian"));
    ASSERT_EQ(window->currentConnectionSetupID, QStringLiteral("obsidian"));
    QListWidget* sidebar = window->sidebarList();
    QListWidgetItem* row = nullptr;
    for (int i = 0; i < sidebar->count(); ++i)
        if (sidebar->item(i)->data(Qt::UserRole).toString() == QLatin1String("Connections")) row = sidebar->item(i);
    ASSERT_TRUE(row);
    ASSERT_EQ(sidebar->currentItem(), row);
    const QRect at = sidebar->visualItemRect(row);
    const auto placed = desktop::windowGeometry(window->winId());
    ASSERT_TRUE(placed);
    const QPoint inWindow = sidebar->viewport()->mapTo(window.get(), at.center());
    desktop::click(placed->x + inWindow.x(), placed->y + inWindow.y());
    EXPECT_TRUE(desktop::waitUntil([&] { return !window->currentConnectionSetupID.has_value(); }, 5))
        << "the click left the setup page up";
    EXPECT_EQ(window->currentTabID, QStringLiteral("Connections"));
    EXPECT_TRUE(desktop::waitUntil([&] { return window->paneView("Connections")->isVisible(); }, 5));
}

}  // namespace
