// The Connections sample of the Settings renderings: its grants and apps in a
// store of its own, never the user's Connect state, also for the setup walk.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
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

// The setup walk once revoked the user's real grants and minted a fake one
// in the real Connect state; it now works on a sample store only.
TEST(ConnectionsSample, TheSetupWalkLeavesTheUsersConnectStateAlone) {
    TempDir home(QStringLiteral("quorline-sample-home-"));
    TempDir out(QStringLiteral("quorline-sample-out-"));
    const ModeRun r = runMode({"--settings-png", out.path(), "connect-setup=obsidian"}, home.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.lines.contains("no obsidian entry")) << r.lines.join("\n").toStdString();
    for (const QString& f : filesBelow(home.path()))
        EXPECT_FALSE(f.endsWith("/state.json"))
            << "a Connect state was written in the user's home: " << f.toStdString();
}

}  // namespace
