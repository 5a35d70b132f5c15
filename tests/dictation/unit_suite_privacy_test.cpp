// A run of the self-check suite leaves the user's own defaults (with full
// histories) byte for byte as they were, and writes no context log of theirs.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <map>
#include <nlohmann/json.hpp>

#include "dictation/HistoryStore.h"
#include "platform/files/Bundle.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

// Maps each file's path under root to its bytes, hidden files included. A file that cannot be
// opened is left out, so one the run makes unreadable counts as missing.
std::map<QString, QByteArray> snapshot(const QString& root) {
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) files[path] = f.readAll();
    }
    return files;
}

// The items differ in id and text and lie one second apart; HistoryStore encodes them, so the seed
// has the shape the store itself writes.
std::string fullHistory(int count) {
    std::vector<HistoryItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back({QUuid::createUuid(), QStringLiteral("my own take %1").arg(i),
                         QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC)});
    return HistoryStore::encode(items).toStdString();
}

TEST(UnitSuitePrivacy, UserDefaultsAndHistoriesAreUntouched) {
    TempDir home(QStringLiteral("quorline-privacy-home-"));
    const QString config = home.file(".config");
    const QString suite = config + "/quorline-dev/defaults/" + Bundle::identifier() + ".json";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(suite).absolutePath()));
    nlohmann::json seeded = {
        {"dictationHistory", fullHistory(20)}, {"readingHistory", fullHistory(10)}, {"contextPrompting", true}};
    QFile f(suite);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(seeded.dump(2)));
    // Closing flushes the buffered bytes, so the snapshot reads the whole seed from disk.
    f.close();
    const auto before = snapshot(config);

    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    // XDG directories take precedence over HOME: left set, they could lead the child out of the
    // temporary home.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "QUORLINE_TEST_HOME"})
        env.remove(v);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // SDL's disk driver writes sound to a file, here the null device, so no audio hardware is
    // needed.
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILE", "/dev/null");
    const auto r = runQuorline({"--unit-test"}, env, 900000);
    ASSERT_NE(r.status, -1) << "the suite did not finish";
    EXPECT_TRUE(r.out.contains(" passed, ")) << r.out.toStdString();

    const auto after = snapshot(config);
    EXPECT_EQ(after.count(suite), 1u);
    // Compared one way: files the run adds under the config folder are allowed, but one that
    // vanished or changed fails.
    for (const auto& [path, bytes] : before) {
        auto it = after.find(path);
        ASSERT_NE(it, after.end()) << path.toStdString();
        EXPECT_EQ(it->second, bytes) << path.toStdString() << " changed";
    }
    // These paths lie outside the config folder, so the snapshots would not show them.
    EXPECT_FALSE(QFile::exists(home.file(".local/state/Quorline Dev context-prompting.jsonl")));
    EXPECT_FALSE(QFile::exists(home.file(".local/state/Quorline context-prompting.jsonl")));
}

}  // namespace
