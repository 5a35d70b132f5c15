// The Connections sample of the Settings renderings: its grants and apps in a
// store of its own, never the user's Connect state, also for the setup walk.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>

#include "DevModeRun.h"
#include "devtools/ConnectionsSample.h"
#include "support/TempDir.h"

namespace {

QStringList filesBelow(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    return files;
}

TEST(ConnectionsSample, KindOneHoldsTheSampleGrantsAtTheirOwnDatesInAFreshStore) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ConnectionsSample sample = ConnectionsSample::make(1, now);
    EXPECT_TRUE(sample.folder.startsWith(QDir::tempPath() + "/quorline-sample-"));
    EXPECT_TRUE(QFileInfo::exists(sample.folder + "/state.json"));
    const std::vector<GrantRecord> grants = sample.store->grants();
    ASSERT_EQ(grants.size(), 6u);
    // Newest first: Safari 90 s, Leafglass 240 s, Zotero 2 h, Scratchpad 5 h,
    // Draftsmith 26 h, Scratchpad 3 days.
    const std::pair<const char*, qint64> expected[] = {{"Safari", 90},        {"Leafglass", 240},
                                                       {"Zotero", 7200},      {"Scratchpad", 18000},
                                                       {"Draftsmith", 93600}, {"Scratchpad", 259200}};
    for (size_t i = 0; i < grants.size(); ++i) {
        EXPECT_EQ(grants[i].name, expected[i].first) << i;
        EXPECT_EQ(grants[i].createdAt.secsTo(now), expected[i].second) << i;
        EXPECT_EQ(grants[i].lastUsedAt, grants[i].createdAt) << i;
    }
    EXPECT_TRUE(sample.store->settings().enabled);
    EXPECT_EQ(sample.appPath("md.obsidian"), QString("/Applications/md.obsidian.app"));
    EXPECT_FALSE(sample.appPath("com.example.scratchpad"));
    // The store's clock is the real one again.
    EXPECT_LE(std::abs(sample.store->now().secsTo(QDateTime::currentDateTimeUtc())), 5);
    QDir(sample.folder).removeRecursively();
}

TEST(ConnectionsSample, OtherKindsAreEmptyWithConnectOffAndTheOptionDefaultsToOne) {
    const ConnectionsSample sample = ConnectionsSample::make(0);
    EXPECT_TRUE(sample.store->grants().empty());
    EXPECT_FALSE(sample.store->settings().enabled);
    EXPECT_TRUE(sample.installed.empty());
    QDir(sample.folder).removeRecursively();
    EXPECT_EQ(ConnectionsSample::kindFromOption("0"), 0);
    EXPECT_EQ(ConnectionsSample::kindFromOption("2"), 2);
    EXPECT_EQ(ConnectionsSample::kindFromOption("abc"), 1);
    EXPECT_EQ(ConnectionsSample::kindFromOption(""), 1);
}

QSize pngSize(const QString& path) {
    const QImage image(path);
    return image.isNull() ? QSize() : image.size();
}

// The setup walk once revoked the user's real grants and minted a fake one
// in the real Connect state; it works on a sample store only. The user's
// state here holds a grant of the walked client, which must stay as it was.
TEST(ConnectionsSample, TheSetupWalkLeavesTheUsersConnectStateAlone) {
    TempDir home(QStringLiteral("quorline-sample-home-"));
    TempDir out(QStringLiteral("quorline-sample-out-"));
    TempDir hosts(QStringLiteral("quorline-sample-hosts-"));
    TempDir temp(QStringLiteral("quorline-sample-tmp-"));
    const QString connectDir = home.path() + "/connect";
    ASSERT_TRUE(QDir().mkpath(connectDir));
    const QString statePath = connectDir + "/state.json";
    {
        ConnectStore user(statePath);
        ASSERT_TRUE(user.mintGrant("md.obsidian.plugin.quorline", "6JSW4SJWN9:md.obsidian", "Obsidian"));
    }
    QFile file(statePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    ASSERT_FALSE(before.isEmpty());

    for (const char* id : {"obsidian", "chrome"}) {
        const ModeRun r = runMode({"--settings-png", out.path(), QString("connect-setup=") + id}, home.path(),
                                  {"QUORLINE_CONNECT_DIR=" + connectDir, "QUORLINE_BROWSER_HOSTS_DIR=" + hosts.path(),
                                   "TMPDIR=" + temp.path()});
        EXPECT_EQ(r.status, 0) << id << ": " << r.lines.join("\n").toStdString() << r.errors.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << id << ": the user's Connect state changed";
        file.close();
    }
    EXPECT_EQ(QDir(connectDir).entryList(QDir::Files), QStringList{"state.json"});
    EXPECT_TRUE(filesBelow(hosts.path()).isEmpty()) << "a browser host was installed for the user";
    // The throw-away store goes with the run.
    EXPECT_TRUE(filesBelow(temp.path()).isEmpty()) << filesBelow(temp.path()).join(" ").toStdString();
}

TEST(ConnectionsSample, TheSetupWalkShotsItsThreeStepsAndNamesAWrongEntry) {
    TempDir home(QStringLiteral("quorline-sample-home-"));
    {
        TempDir out(QStringLiteral("quorline-sample-out-"));
        const ModeRun r = runMode({"--settings-png", out.path(), "connect-setup"}, home.path());
        EXPECT_EQ(r.status, 0) << r.lines.join("\n").toStdString() << r.errors.toStdString();
        EXPECT_EQ(r.lines.value(r.lines.size() - 1), "wrote " + out.path());
        QSize first;
        for (const char* name : {"Setup-1-before", "Setup-2-connecting", "Setup-3-connected"}) {
            const QSize size = pngSize(out.path() + "/" + name + ".png");
            EXPECT_FALSE(size.isEmpty()) << name;
            if (first.isEmpty()) first = size;
            EXPECT_EQ(size, first) << name << ": the window changed size between the steps";
        }
        // Only the walk's images: no tab images.
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 3);
    }
    {
        TempDir out(QStringLiteral("quorline-sample-out-"));
        const ModeRun r = runMode({"--settings-png", out.path(), "connect-setup=xyz"}, home.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.lines.contains("no xyz entry")) << r.lines.join("\n").toStdString();
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }
}

TEST(ConnectionsSample, ASampleRunWritesTheConnectionsTab) {
    TempDir home(QStringLiteral("quorline-sample-home-"));
    TempDir out(QStringLiteral("quorline-sample-out-"));
    const ModeRun r = runMode({"--settings-png", out.path(), "connect-sample=1"}, home.path());
    EXPECT_EQ(r.status, 0) << r.lines.join("\n").toStdString() << r.errors.toStdString();
    EXPECT_FALSE(pngSize(out.path() + "/Connections.png").isEmpty());
    EXPECT_TRUE(
        std::any_of(r.lines.begin(), r.lines.end(), [](const QString& l) { return l.startsWith("Connections: "); }));
}

}  // namespace
