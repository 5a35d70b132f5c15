// The persisted Connect store over real state files, with a fake clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <sys/stat.h>

#include "connect/ConnectPaths.h"
#include "connect/ConnectStore.h"
#include "core/Log.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/queues/RunLoop.h"
#include "support/TempDir.h"

namespace {

// A file that cannot be opened reads as empty, so tests that care whether it exists ask
// QFile::exists.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder must exist already. ASSERT_TRUE leaves just this helper when the open fails; the
// calling test runs on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// lstat looks at the path itself and does not follow a symbolic link. On failure the result is
// 07777, which no masked mode can equal, so a missing file never passes a mode check.
mode_t modeOf(const QString& path) {
    struct stat st{};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return 07777;
    return st.st_mode & 0777;
}

// A store over "Connect/state.json" in a fresh folder, on a settable clock
// that starts at a whole second; it records the Connect log and the
// store's notifications in order.
class StoreTest : public ::testing::Test {
protected:
    TempDir temp;
    // Members are initialized in the order of declaration: temp has to come before folder, and
    // folder before file. The folder is not created here, so the store has to make it on its first
    // save.
    QString folder = temp.file("Connect");
    QString file = folder + "/state.json";
    // Saved dates have whole seconds. Starting on one, and moving by whole seconds before a
    // reload, lets tests compare reloaded dates with the clock for equality.
    QDateTime clock = *ConnectDate::parse("2030-01-01T00:00:00Z");
    QStringList log;
    QStringList posted;
    // Declared after posted, so the tokens are destroyed before the list their callbacks append
    // to.
    std::vector<NotificationCenter::Token> observers;
    Log::Tap savedTap;

    void SetUp() override {
        savedTap = Log::connectTap();
        // The tap is shared by the whole process and its lambda holds this fixture, so TearDown
        // has to put the old one back before the fixture goes.
        Log::setConnectTap([this](const QString& line) { log << line; });
        for (const QString& name : {ConnectStore::didChangeSettings(), ConnectStore::didDisable(), ConnectStore::didRevoke()})
            observers.push_back(NotificationCenter::shared().addObserver(name, [this](const Notification& n) { posted << n.name; }));
    }
    void TearDown() override { Log::setConnectTap(savedTap); }

    // Each call builds another store over the same file, which is how tests play a relaunch or
    // look at what is on disk. The clock is read through this at each call, so setting it moves
    // time for all stores opened here.
    std::unique_ptr<ConnectStore> open() {
        auto store = std::make_unique<ConnectStore>(file);
        store->now = [this] { return clock; };
        return store;
    }
};

TEST_F(StoreTest, TokensAreStoredOnlyAsTheirHash) {
    // A known answer pins the digest and its form, 64 lowercase hex digits. Grants are found by
    // this hash, so with another digest the tokens already handed out would no longer match their
    // stored ids.
    EXPECT_EQ(ConnectStore::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Two letters, "1_" and 43 URL-safe characters: 4 + 43 = 47, the size checked below.
    const QRegularExpression shape("^[a-z]{2}1_[A-Za-z0-9_-]{43}$");
    auto store = open();
    EXPECT_EQ(store->settings(), ConnectSettings{});
    EXPECT_TRUE(store->grants().empty());
    const auto token = store->mintGrant("com.example.reader", "unverified:com.example.reader", "Reader");
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->size(), 47);
    EXPECT_TRUE(shape.match(*token).hasMatch()) << token->toStdString();
    EXPECT_NE(*ConnectStore::makeToken(), *ConnectStore::makeToken());

    const QByteArray body = readFile(file);
    EXPECT_TRUE(body.contains(ConnectStore::hash(*token).toLatin1()));
    EXPECT_FALSE(body.contains(token->toLatin1()));
    // The part after the four-character prefix must not appear either, in case the token was
    // stored without its prefix.
    EXPECT_FALSE(body.contains(token->mid(4).toLatin1()));
    for (const QString& line : log) EXPECT_FALSE(line.contains(*token)) << line.toStdString();

    // The second store knows nothing but the file, so finding the grant shows that the hash alone
    // is enough to recognize a token.
    auto reopened = open();
    auto grant = reopened->grantForToken(*token);
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(grant->id, ConnectStore::hash(*token));
    EXPECT_EQ(grant->createdAt, clock);
    EXPECT_EQ(reopened->grantForToken(*token + "x"), std::nullopt);
}

TEST_F(StoreTest, StateReloadsToTheSameStoreIn0600FileIn0700Folder) {
    auto store = open();
    // The first change of settings creates both the folder and the file, so the modes can be
    // checked right after it.
    store->setSettings({true, false, "document", false});
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    // The fourth argument is the instance to remember for the client. Its non-ASCII text checks
    // that the file keeps Unicode intact.
    const auto first = store->mintGrant("c.one", "unverified:c.one", "One", QString::fromUtf8("Vault B/ü"));
    clock = clock.addSecs(10);
    const auto second = store->mintGrant("c.two", "unverified:c.two", "Two");
    clock = clock.addSecs(10);
    // One is minted at 00:00, Two at 00:10, and both the touch and the revocation happen at 00:20.
    // That is why lastUsedAt equals the clock below and revokedAt reads 00:00:20Z.
    store->touch(ConnectStore::hash(*second), "Two renamed", "inst-2");
    store->revoke(ConnectStore::hash(*first));
    // Checked again because the later saves must not loosen the mode of the first.
    EXPECT_EQ(modeOf(file), 0600u);

    auto reopened = open();
    EXPECT_EQ(reopened->settings(), store->settings());
    EXPECT_EQ(reopened->grants(), store->grants());
    ASSERT_EQ(reopened->grants().size(), 1u);
    EXPECT_EQ(reopened->grants()[0].name, "Two renamed");
    EXPECT_EQ(reopened->grants()[0].lastUsedAt, clock);
    // The last instance outlives the grant: c.one was revoked, yet its instance is still
    // remembered.
    EXPECT_EQ(reopened->lastInstance({"c.one"}), QString::fromUtf8("Vault B/ü"));
    EXPECT_EQ(reopened->lastInstance({"c.two"}), "inst-2");
    EXPECT_TRUE(reopened->isRecentlyRevoked(*first));
    EXPECT_EQ(reopened->recentlyRevokedClientIds(), std::set<QString>{"c.one"});

    // Pretty-printed, sorted keys, all seven top-level keys, whole-second UTC dates.
    const auto root = nlohmann::json::parse(readFile(file).toStdString());
    std::vector<std::string> keys;
    for (auto it = root.begin(); it != root.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "grants", "lastInstances", "prefer", "revoked", "routeHotkey", "showControls"}));
    // This looks at the raw text, since parsing would hide the two-space indent and the line
    // breaks.
    EXPECT_TRUE(readFile(file).contains("\n  \"enabled\": true,\n"));
    EXPECT_EQ(root["revoked"][0]["revokedAt"], "2030-01-01T00:00:20Z");
    EXPECT_EQ(root["revoked"][0]["clientId"], "c.one");
    // Hidden files are listed too, so a temporary file left behind by a save would show up here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"state.json"});
}

TEST_F(StoreTest, SettingsChangesSaveNotifyAndLogTheSwitchOff) {
    auto store = open();
    int changes = 0;
    store->onChange = [&] { ++changes; };
    // These are the settings a store without a file starts with, so nothing is written, posted or
    // reported.
    store->setSettings(ConnectSettings{});
    EXPECT_FALSE(QFile::exists(file));  // an equal value changes nothing
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(changes, 0);

    ConnectSettings off;
    off.enabled = false;
    store->setSettings(off);
    // Switching off posts the general change first and didDisable after it. Switching on again,
    // further down, posts the general change alone.
    EXPECT_EQ(posted, (QStringList{ConnectStore::didChangeSettings(), ConnectStore::didDisable()}));
    EXPECT_TRUE(log.contains("connect: allow other apps switched off"));
    EXPECT_EQ(changes, 1);
    // A new store reads the file, so this shows that the change was saved at once.
    EXPECT_EQ(open()->settings(), off);

    posted.clear();
    store->setSettings(ConnectSettings{});
    EXPECT_EQ(posted, QStringList{ConnectStore::didChangeSettings()});
    EXPECT_EQ(changes, 2);
}

TEST_F(StoreTest, RevocationCoolDownLastsJustUnderTenMinutes) {
    auto store = open();
    const auto token = *store->mintGrant("com.example.reader", "unverified:com.example.reader", "Reader");
    std::optional<GrantRecord> announced;
    auto observer = NotificationCenter::shared().addObserver(ConnectStore::didRevoke(), [&](const Notification& n) {
        // The notification carries the whole grant, because by then listeners can no longer look
        // it up in the store.
        announced = n.userInfo.value("grant").value<GrantRecord>();
    });
    int changes = 0;
    store->onChange = [&] { ++changes; };
    // Copied before the revocation, to compare with what is announced.
    const GrantRecord grant = *store->grantForToken(token);

    // An unknown id changes nothing and does not call onChange.
    store->revoke("no-such-grant");
    EXPECT_EQ(changes, 0);
    store->revoke(grant.id);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(announced, grant);
    EXPECT_TRUE(store->grants().empty());
    EXPECT_TRUE(log.contains("connect: grant revoked identity=unverified:com.example.reader client=com.example.reader"));

    // The cool-down is 600,000 ms and its end is exclusive: at 599,999 ms the token still counts
    // as revoked, one millisecond later it does not.
    clock = clock.addMSecs(599'999);
    EXPECT_TRUE(store->isRecentlyRevoked(token));
    EXPECT_EQ(store->recentlyRevokedClientIds(), std::set<QString>{"com.example.reader"});
    clock = clock.addMSecs(1);
    EXPECT_FALSE(store->isRecentlyRevoked(token));
    EXPECT_TRUE(store->recentlyRevokedClientIds().empty());
    // Nothing but the clock and the queries above has touched the store since the revocation, so
    // asking after the end is what removes the entry from the file.
    EXPECT_EQ(nlohmann::json::parse(readFile(file).toStdString())["revoked"], nlohmann::json::array());
}

TEST_F(StoreTest, LiftingTheCoolDownMatchesClientIdsAndUnverifiedIdentities) {
    ASSERT_TRUE(QDir().mkpath(folder));
    // Two entries have no clientId and one has both a signed identity and a clientId. All were
    // revoked at the clock's start, so their cool-down is still running.
    writeFile(file, R"({"enabled": true, "grants": [], "revoked": [
        {"id": "1111", "identity": "unverified:com.example.reader", "revokedAt": "2030-01-01T00:00:00Z"},
        {"id": "2222", "identity": "unverified:com.other.app", "revokedAt": "2030-01-01T00:00:00Z"},
        {"id": "3333", "identity": "TEAM:signed", "revokedAt": "2030-01-01T00:00:00Z", "clientId": "com.example.reader"}]})");
    auto store = open();
    // Settings keys absent from the file take their defaults; only enabled is given here.
    EXPECT_EQ(store->settings(), ConnectSettings{});
    // Only 3333 supplies a client id. An entry without the key adds none, even if its identity
    // contains one: com.other.app is not listed.
    EXPECT_EQ(store->recentlyRevokedClientIds(), std::set<QString>{"com.example.reader"});
    int changes = 0;
    store->onChange = [&] { ++changes; };

    store->liftCoolDown({"com.nobody"});
    // A lift that matches no entry logs nothing.
    EXPECT_TRUE(log.filter("cool-down").isEmpty());
    // This removes 1111, whose identity is "unverified:" plus the client id, and 3333, whose
    // clientId matches although its identity is signed. 2222 matches neither way and stays.
    store->liftCoolDown({"com.example.reader", "b.extra"});
    // The line names all the ids asked for, sorted and joined by commas, including b.extra, which
    // matched no entry.
    EXPECT_TRUE(log.contains("connect: revocation cool-down lifted for b.extra,com.example.reader"));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(posted.isEmpty());
    const auto revoked = nlohmann::json::parse(readFile(file).toStdString())["revoked"];
    ASSERT_EQ(revoked.size(), 1u);
    EXPECT_EQ(revoked[0]["id"], "2222");
    // Saving does not invent a clientId for an entry that came without one.
    EXPECT_FALSE(revoked[0].contains("clientId"));
}

TEST_F(StoreTest, LoadingIsLenientPerListButStrictForSettings) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray revocation = R"({"id": "r1", "identity": "unverified:a", "revokedAt": "2030-01-01T00:00:00Z", "clientId": "a"})";
    const QByteArray grant =
        R"({"id": "g1", "clientId": "a", "identity": "unverified:a", "name": "A", "createdAt": "2030-01-01T00:00:00Z", "lastUsedAt": "2030-01-01T00:00:00Z"})";
    struct Case {
        const char* name;
        QByteArray body;
        // The bodies that set routeHotkey say false while the default is true, so the value tells
        // whether the file or the defaults won.
        bool routeHotkey;  // false: the file's settings were read
        size_t grants;
        bool revoked;
        bool damaged = false;  // kept as state.json.bad, Connect off
        bool keptAside = false;  // kept as state.json.bad, the rest read
    };
    // A bad entry or a list of the wrong type costs just itself: the settings and the sound
    // entries are still read. A setting of the wrong type, or a body that is not a JSON object,
    // rejects the whole file, so even its good grants are dropped. An unknown key is ignored and
    // an empty file counts as a fresh start; neither leaves a kept copy.
    const Case cases[] = {
        {"all read", "{\"routeHotkey\": false, \"grants\": [" + grant + "], \"revoked\": [" + revocation + "], \"extra\": 1}", false, 1, true},
        {"grants of the wrong type", "{\"routeHotkey\": false, \"grants\": {}, \"revoked\": [" + revocation + "]}", false, 0, true, false, true},
        {"one bad grant costs only itself", "{\"routeHotkey\": false, \"grants\": [" + grant + ", {\"id\": \"g2\"}]}", false, 1, false, false, true},
        {"one bad revocation costs only itself", "{\"routeHotkey\": false, \"revoked\": [{\"id\": 5}, " + revocation + "]}", false, 0, true, false, true},
        {"bad revocation date", "{\"routeHotkey\": false, \"grants\": [" + grant + "], \"revoked\": [{\"id\": \"r\", \"identity\": \"i\", \"revokedAt\": \"soon\"}]}", false, 1, false, false, true},
        {"clientId of the wrong type", "{\"routeHotkey\": false, \"revoked\": [{\"id\": \"r\", \"identity\": \"i\", \"revokedAt\": \"2030-01-01T00:00:00Z\", \"clientId\": 5}]}", false, 0, false, false, true},
        {"enabled as a string", "{\"enabled\": \"yes\", \"routeHotkey\": false, \"grants\": [" + grant + "]}", true, 0, false, true},
        {"prefer as a number", "{\"prefer\": 1, \"routeHotkey\": false}", true, 0, false, true},
        {"not JSON", "{\"routeHotkey\": false", true, 0, false, true},
        {"not an object", "[{\"routeHotkey\": false}]", true, 0, false, true},
        {"empty file", "", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.body);
        auto store = open();
        EXPECT_EQ(store->settings().routeHotkey, c.routeHotkey);
        EXPECT_EQ(store->grants().size(), c.grants);
        EXPECT_EQ(!store->recentlyRevokedClientIds().empty(), c.revoked);
        // Damage starts the store with Connect off, although the default is on: a lost setting
        // might have been a switch-off.
        EXPECT_EQ(store->settings().enabled, !c.damaged);
        EXPECT_EQ(store->startedFromDamage(), c.damaged);
        const QString kept = ConnectStore::keptDamagedPath(file);
        EXPECT_EQ(QFile::exists(kept), c.damaged || c.keptAside);
        if (c.keptAside) {
            EXPECT_EQ(readFile(kept), c.body);
            // Removed so that the next case does not find this copy; the existence check above
            // would otherwise see the old one.
            QFile::remove(kept);
        }
        if (c.damaged) {
            EXPECT_EQ(readFile(kept), c.body);
            // The next save writes a sound file and leaves the kept copy alone.
            ConnectSettings on = store->settings();
            on.enabled = true;
            // Switching on differs from the damaged start, so this really saves and replaces the
            // damaged file.
            store->setSettings(on);
            EXPECT_TRUE(open()->settings().enabled);
            EXPECT_EQ(readFile(kept), c.body);
            QFile::remove(kept);
        }
    }
    // prefer is checked for its type alone. An unknown word loads without damage and is kept as
    // written.
    writeFile(file, R"({"prefer": "sideways"})");
    EXPECT_EQ(open()->settings().prefer, "sideways");
}

TEST_F(StoreTest, ConsentPromptsAreLimitedPerIdentityPerMinute) {
    auto store = open();
    const QDateTime start = clock;
    // Prompts pass at 0, 10 and 20 seconds. The fourth, at 30, is refused because three already
    // lie within the minute.
    for (bool expected : {true, true, true, false}) {
        EXPECT_EQ(store->allowConsentRequest("unverified:a"), expected);
        clock = clock.addSecs(10);
    }
    // Another identity has its own count.
    EXPECT_TRUE(store->allowConsentRequest("unverified:b"));
    clock = start.addMSecs(59'999);
    EXPECT_FALSE(store->allowConsentRequest("unverified:a"));
    clock = start.addSecs(60);  // the first prompt has aged out
    // At 60 seconds the prompts at 10 and 20 remain, so one more fits and the next is refused. The
    // refusals at 30 and 59.999 were not counted, or this one would fail as well.
    EXPECT_TRUE(store->allowConsentRequest("unverified:a"));
    EXPECT_FALSE(store->allowConsentRequest("unverified:a"));
    EXPECT_FALSE(QFile::exists(file));  // memory only
}

TEST_F(StoreTest, GrantOrderTouchAndLastInstance) {
    auto store = open();
    const auto a = *store->mintGrant("c.a", "unverified:c.a", "A", "inst-a");
    const auto b = *store->mintGrant("c.b", "unverified:c.b", "B");  // same second as a
    clock = clock.addSecs(1);
    const auto c = *store->mintGrant("c.c", "unverified:c.c", "C", "inst-c");
    std::vector<QString> order;
    for (const GrantRecord& g : store->grants()) order.push_back(g.clientId);
    // The newest grant comes first. Those of c.a and c.b share a second and still come out in a
    // fixed order.
    EXPECT_EQ(order, (std::vector<QString>{"c.c", "c.a", "c.b"}));

    // The most recently recorded instance among the given clients wins, whatever their order in
    // the list. c.b has a grant but was minted without an instance, so it gives none.
    EXPECT_EQ(store->lastInstance({"c.a", "c.c"}), "inst-c");
    EXPECT_EQ(store->lastInstance({"c.b", "c.none"}), std::nullopt);
    EXPECT_EQ(store->lastInstance({}), std::nullopt);
    clock = clock.addSecs(1);
    int changes = 0;
    store->onChange = [&] { ++changes; };
    store->touch(ConnectStore::hash(a), "A2", "inst-a2");
    // onChange fires with the touch itself and does not wait for the file.
    EXPECT_EQ(changes, 1);
    // The touch made the instance of c.a newer than that of c.c, so it wins although it is named
    // second.
    EXPECT_EQ(store->lastInstance({"c.c", "c.a"}), "inst-a2");
    EXPECT_EQ(store->grantForToken(a)->name, "A2");
    EXPECT_EQ(store->grantForToken(a)->lastUsedAt, clock);
    store->touch("unknown", "X");
    EXPECT_EQ(changes, 1);
    EXPECT_NE(b, c);
}

// A touch is kept in memory and reaches the file later: after its delay, at
// stop (flush), with the next save of another change, or when the store goes.
TEST_F(StoreTest, ATouchIsWrittenLaterButNeverLost) {
    // Each writer takes the unique_ptr by reference, so that the last one can destroy the store
    // itself.
    const std::vector<std::pair<const char*, std::function<void(std::unique_ptr<ConnectStore>&)>>> writers = {
        {"the delay", [](std::unique_ptr<ConnectStore>&) { RunLoop::spin(0.4); }},
        {"flush", [](std::unique_ptr<ConnectStore>& s) { EXPECT_TRUE(s->flush()); }},
        {"another save",
         [](std::unique_ptr<ConnectStore>& s) {
             // routeHotkey differs from the default, since equal settings would not save anything.
             s->setSettings({true, false, "document", true});
         }},
        {"the store's end", [](std::unique_ptr<ConnectStore>& s) { s.reset(); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        // Each pass starts without a file, so neither the grant nor the changed settings of the
        // pass before carry over.
        QFile::remove(file);
        auto store = open();
        store->touchSaveDelay = 0.2;
        const auto token = *store->mintGrant("c.a", "unverified:c.a", "A");
        const QDateTime minted = clock;
        clock = clock.addSecs(30);
        store->touch(ConnectStore::hash(token), "A renamed", "inst-a");
        EXPECT_EQ(store->grantForToken(token)->lastUsedAt, clock);
        // Minting saves at once, so the file already holds the grant, but still with its minting
        // time.
        EXPECT_EQ(open()->grantForToken(token)->lastUsedAt, minted) << "the touch was written at once";

        write(store);
        const auto grant = open()->grantForToken(token);
        ASSERT_TRUE(grant.has_value());
        EXPECT_EQ(grant->lastUsedAt, clock);
        EXPECT_EQ(grant->name, "A renamed");
        EXPECT_EQ(open()->lastInstance({"c.a"}), "inst-a");
        // Moves on so that a date left from this pass cannot match in the next.
        clock = clock.addSecs(1);
    }
}

// A revocation right after a touch is on disk at once, the touch with it.
TEST_F(StoreTest, ARevocationAfterATouchIsSavedAtOnce) {
    auto store = open();
    const auto kept = *store->mintGrant("c.a", "unverified:c.a", "A");
    const auto revoked = *store->mintGrant("c.b", "unverified:c.b", "B");
    clock = clock.addSecs(5);
    store->touch(ConnectStore::hash(kept), "A");
    // The revocation writes the whole state, so the waiting touch of the other grant goes to disk
    // in the same save.
    store->revoke(ConnectStore::hash(revoked));
    auto reopened = open();
    EXPECT_FALSE(reopened->grantForToken(revoked).has_value());
    EXPECT_TRUE(reopened->isRecentlyRevoked(revoked));
    EXPECT_EQ(reopened->grantForToken(kept)->lastUsedAt, clock);
}

TEST_F(StoreTest, AFailedSaveIsLoggedAndTheChangeKeptInMemory) {
    // A plain file stands where the parent folder should be, so creating the folder must fail.
    // Permissions would not do, since root may ignore them.
    writeFile(temp.file("blocker"), "x");
    ConnectStore store(temp.file("blocker/Connect/state.json"));
    ConnectSettings changed;
    changed.prefer = "document";
    store.setSettings(changed);
    EXPECT_EQ(store.settings(), changed);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("connect: state.json not saved: mkdir ")) << log[0].toStdString();
    // An ordinary change is not retried at the end of the process...
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(log.size(), 1);
    // ...but a little later, once the disk takes it again.
    EXPECT_TRUE(store.hasUnsavedState());
    ASSERT_TRUE(QFile::remove(temp.file("blocker")));
    const QString saved = temp.file("blocker/Connect/state.json");
    // The retry needs a turning run loop. The limit lies 30 seconds beyond retrySeconds to leave
    // room for a slow machine.
    EXPECT_TRUE(RunLoop::spinUntil([&] { return QFile::exists(saved); }, ConnectStore::retrySeconds + 30));
    EXPECT_FALSE(store.hasUnsavedState());
    EXPECT_EQ(ConnectStore(saved).settings().prefer, "document");
}

TEST_F(StoreTest, AnUnsavedRevocationIsRetriedSoItSurvivesARelaunch) {
    auto store = open();
    // Minting writes the file while the folder is still good; this is the old state that a
    // relaunch would find.
    const auto token = *store->mintGrant("c.a", "unverified:c.a", "A");
    // The folder becomes unusable: a file takes its place.
    ASSERT_TRUE(QDir().rename(folder, temp.file("moved")));
    writeFile(folder, "x");
    store->revoke(ConnectStore::hash(token));
    EXPECT_EQ(log.filter("state.json not saved").size(), 1);
    // Unlike an ordinary change, a failed revocation is tried again by flush. That fails too,
    // which gives false and a second log line.
    EXPECT_FALSE(store->flush());
    EXPECT_EQ(log.filter("state.json not saved").size(), 2);

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(temp.file("moved"), folder));
    EXPECT_TRUE(open()->grantForToken(token).has_value());  // the file still holds the grant
    // The folder is back, so the revocation still held in memory reaches the file and replaces the
    // old grant.
    EXPECT_TRUE(store->flush());
    auto relaunched = open();
    EXPECT_FALSE(relaunched->grantForToken(token).has_value());
    EXPECT_TRUE(relaunched->isRecentlyRevoked(token));
    EXPECT_TRUE(store->flush());  // nothing left to write
}

TEST_F(StoreTest, AnUnsavedSwitchOffIsWrittenByTheNextSave) {
    auto store = open();
    store->mintGrant("c.a", "unverified:c.a", "A");
    ASSERT_TRUE(QDir().rename(folder, temp.file("moved")));
    writeFile(folder, "x");
    ConnectSettings off;
    off.enabled = false;
    // This save fails, so the file goes on saying that Connect is enabled.
    store->setSettings(off);
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(temp.file("moved"), folder));
    // A touch would normally wait for its delay. With a switch-off still unsaved it writes at
    // once: the next line reads the file with no flush and no run loop in between.
    store->touch(store->grants()[0].id, "A again");
    EXPECT_FALSE(open()->settings().enabled);
    EXPECT_TRUE(store->flush());
}

}  // namespace

namespace {

// Listeners added with observe() all hear every change, also after
// onChange is assigned anew, and a dropped Observation is never called.
TEST_F(StoreTest, ListenersSurviveALaterOnChangeAndEndWithTheirObservation) {
    auto store = open();
    QStringList heard;
    auto first = store->observe([&] { heard << "first"; });
    store->onChange = [&] { heard << "onChange"; };
    auto second = store->observe([&] { heard << "second"; });
    store->onChange = [&] { heard << "replaced"; };
    store->mintGrant("c.a", "unverified:c.a", "A");
    // onChange is called first, then the observers in the order they were added. Assigning
    // onChange again replaces just that one callback.
    EXPECT_EQ(heard, (QStringList{"replaced", "first", "second"}));

    heard.clear();
    // Assigning an empty Observation drops the old one and so ends the listening.
    first = {};
    store->revoke(store->grants()[0].id);
    EXPECT_EQ(heard, (QStringList{"replaced", "second"}));

    // A listener that drops another while it runs: the other is not called
    // afterwards, and nothing breaks.
    heard.clear();
    // Declared ahead of second's new listener so that its lambda can capture it by reference.
    ConnectStore::Observation third;
    second = store->observe([&] {
        heard << "second";
        third = {};
    });
    // Added after second, so its turn would come later in the same change. That is the case under
    // test: it is dropped before it is reached.
    third = store->observe([&] { heard << "third"; });
    ConnectSettings changed;
    changed.prefer = "document";
    store->setSettings(changed);
    EXPECT_EQ(heard, (QStringList{"replaced", "second"}));
}

}  // namespace
