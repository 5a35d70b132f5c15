// The Connections pane over a private store in a test home: it keeps
// following the store whatever else listens to it, and a revocation or a
// switch-off that could not be saved is shown, not passed off as done.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

#include "connect/ConnectStore.h"
#include "support/TempDir.h"
#include "support/TestHome.h"
#include "widgets/SettingsSwitch.h"
#include "widgets/WrappingLabel.h"
#include "windows/settings/ConnectionsPane.h"

namespace {

// Runs a ConnectionsPane and a ConnectStore together: changes in the store must show in the pane's
// states, and clicks in the pane must reach the store and its file. The fixture gives the pane its
// store and application lookups as functions, so no installed application is needed. To make
// saving fail, a test puts a plain file where the store's folder belongs, swaps it back later and
// opens a second ConnectStore on the same path to see what is on disk. The last test builds its
// own pane for each desktop entry.
const auto* home = testhome::registerHome("quorline-connections-home-");

ConnectCatalogEntry readerRow() {
    ConnectCatalogEntry e;
    e.id = "reader";
    e.name = "Reader";
    e.bundleId = "com.example.reader.app";
    e.clientIds = {"com.example.reader"};
    e.category = "Reader";
    e.developer = "Example";
    return e;
}

class ConnectionsPaneTest : public ::testing::Test {
protected:
    // The order of these members matters, because they are initialised as declared: folder is made
    // from temp, and store from folder.
    TempDir temp;
    QString folder = temp.file("Connect");
    std::shared_ptr<ConnectStore> store = std::make_shared<ConnectStore>(folder + "/state.json");
    ConnectionsPane pane{{readerRow()}};

    void SetUp() override {
        // The functions are set before reload(), so the first reading of the list already goes
        // through them.
        pane.store = [this] { return store; };
        pane.appURL = [](const QString&) -> std::optional<QString> { return QStringLiteral("/opt/reader"); };
        pane.declaresConnect = [](const QString&) { return true; };
        pane.reload();
    }
    // The states are keyed by the catalogue entry's id, and at() throws when the pane holds none
    // for it, so a missing row cannot pass for an unconnected one.
    ConnectionState::Case state() const { return pane.states.at("reader").kind(); }
    // Saving becomes impossible: a file takes the folder's place.
    void blockSaving() {
        // The rename needs a folder to move, and there may be none before the store's first save.
        // Moving it aside instead of deleting it keeps the saved state for unblockSaving().
        QDir().mkpath(folder);
        ASSERT_TRUE(QDir().rename(folder, temp.file("moved")));
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    void unblockSaving() {
        ASSERT_TRUE(QFile::remove(folder));
        ASSERT_TRUE(QDir().rename(temp.file("moved"), folder));
    }
};

TEST_F(ConnectionsPaneTest, FollowsTheStoreAfterItsOnChangeIsAssignedAgain) {
    int calls = 0;
    // This assignment replaces whatever the slot held after the pane was set up. The state checks
    // below therefore pass only if the pane hears of changes by another route.
    store->onChange = [&calls] { ++calls; };
    (void)store->mintGrant("com.example.reader", "unverified:com.example.reader", "Reader");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(state(), ConnectionState::Case::connected);
    store->revoke(store->grants()[0].id);
    EXPECT_EQ(state(), ConnectionState::Case::notConnected);
}

TEST_F(ConnectionsPaneTest, ARevokeThatCannotBeSavedIsShownUntilALaterSaveSucceeds) {
    const auto token = store->mintGrant("com.example.reader", "unverified:com.example.reader", "Reader");
    ASSERT_TRUE(token);
    ASSERT_EQ(state(), ConnectionState::Case::connected);
    EXPECT_TRUE(pane.unsavedNote->isHidden());

    blockSaving();
    // On a connected row the button revokes the grant.
    pane.rows[0]->button->click();
    EXPECT_EQ(state(), ConnectionState::Case::notConnected);  // revoked for this run
    EXPECT_FALSE(pane.unsavedNote->isHidden());

    unblockSaving();
    // A second store reads the restored file and still accepts the token, so up to here the
    // revocation exists only in the first store's memory.
    EXPECT_TRUE(ConnectStore(folder + "/state.json").grantForToken(*token).has_value());  // not on disk yet
    pane.routeCheck->click();  // any later save writes the revocation too
    EXPECT_TRUE(pane.unsavedNote->isHidden());
    EXPECT_FALSE(ConnectStore(folder + "/state.json").grantForToken(*token).has_value());
}

TEST_F(ConnectionsPaneTest, ASwitchOffThatCannotBeSavedIsShown) {
    blockSaving();
    pane.enabledCheck->click();
    // The switch takes effect in memory although the save failed, so the pane shows two notes:
    // that connections are off, and that this is not saved.
    EXPECT_FALSE(store->settings().enabled);
    EXPECT_FALSE(pane.disabledNote->isHidden());
    EXPECT_FALSE(pane.unsavedNote->isHidden());
    unblockSaving();
    (void)store->mintGrant("com.example.other", "unverified:com.example.other", "Other");  // a later save
    EXPECT_TRUE(pane.unsavedNote->isHidden());
    EXPECT_FALSE(ConnectStore(folder + "/state.json").settings().enabled);
}

}  // namespace

// A browser row names the browser its desktop entry is (Chromium where only
// Chromium serves the Google Chrome key); any other row keeps its own name.
TEST(ConnectionsPaneNames, ABrowserRowNamesTheBrowserThatIsThere) {
    using Kind = ConnectCatalogEntry::PluginKind;
    struct Case {
        const char* file;
        const char* entryName;
        Kind kind;
        const char* shown;
    } cases[] = {
        {"chromium.desktop", "Chromium", Kind::browserExtension, "Chromium"},
        {"google-chrome.desktop", "Google Chrome", Kind::browserExtension, "Google Chrome"},
        {"brave-browser.desktop", "Brave Web Browser", Kind::browserExtension, "Brave Web Browser"},
        {"anki.desktop", "Anki Flashcards", Kind::plugin, "Row"},
    };
    TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = temp.file(QString::fromLatin1(c.file));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The entry's Name is what a browser row has to show, so each case writes its own.
        f.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + c.entryName + "\nExec=/bin/true\n");
        f.close();
        ConnectCatalogEntry row = readerRow();
        // Matches no entry's name, so the text shown tells whether it came from the catalogue or
        // from the desktop file.
        row.name = "Row";
        row.pluginKind = c.kind;
        ConnectionsPane pane{{row}};
        TempDir storeFolder;
        auto store = std::make_shared<ConnectStore>(storeFolder.file("state.json"));
        pane.store = [store] { return store; };
        pane.appURL = [path](const QString&) -> std::optional<QString> { return path; };
        pane.declaresConnect = [](const QString&) { return true; };
        pane.reload();
        ASSERT_EQ(pane.rows.size(), 1u);
        EXPECT_EQ(pane.rows[0]->name->text(), QString::fromLatin1(c.shown));
    }
}
