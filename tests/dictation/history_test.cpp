// The dictation and reading histories: limits, trimming, the skip of
// over-long texts, the persisted form, removal and clearing, the loop window
// and previews. This program runs under its own test home, so the shared
// stores never touch the user's defaults.
#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>

#include "core/Constants.h"
#include "core/Log.h"
#include "dictation/HistoryStore.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/NotificationCenter.h"
#include "support/TempDir.h"

namespace {

// The directory is made on the first call, which lets the initializer below use it before main
// starts, and each later call gets the same one.
const TempDir& testHome() {
    static TempDir home(QStringLiteral("quorline-history-test-"));
    return home;
}
// Before anything reads the test home.
const bool homeSet = [] {
    // Runs while the program's globals are being set up, before any test. The last argument
    // replaces a value that the environment may already have.
    setenv("QUORLINE_TEST_HOME", testHome().path().toLocal8Bit().constData(), 1);
    return true;
}();

// Counts the change notices of one store; passing the store as the sender leaves out those of
// other stores. The callback points at this object, so it must not be copied or moved while it
// listens.
struct Posts {
    int count = 0;
    NotificationCenter::Token token;
    explicit Posts(const HistoryStore& store) {
        token = NotificationCenter::shared().addObserver(
            HistoryStore::didChange, [this](const Notification&) { ++count; }, &store);
    }
};

// Each test gets a new fixture, and so its own directory, defaults file and clock. dir is declared
// before defaults because the path of the defaults file is taken from it.
class History : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir.file("defaults.json"));
    // A fixed time that tests move by hand, so dates and the loop window do not depend on how fast
    // the test runs.
    QDateTime clock = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    // Each call builds a new store over the same defaults, so a second call shows what the first
    // store has saved. The clock is read through the fixture, so moving it also affects stores
    // that already exist.
    HistoryStore make(int limit = 20) {
        return HistoryStore("dictationHistory", limit, defaults, [this] { return clock; });
    }
};

TEST_F(History, SharedStoresKeepTheirLimitsAndLiveInTheTestHome) {
    // Stops the test before the shared stores are touched if the test home is not in force.
    ASSERT_TRUE(homeSet && kTestHome());
    struct Case {
        HistoryStore& store;
        const char* key;
        int limit;
    } cases[] = {{HistoryStore::dictations(), "dictationHistory", 20},
                 {HistoryStore::readings(), "readingHistory", 10}};
    for (const Case& c : cases) {
        // The shared stores last as long as the process, so entries may be left from before.
        c.store.clear();
        // Adds one entry more than the limit. With 20 these are "text 0" to "text 20": the newest
        // stands first and the oldest has dropped out.
        for (int i = 0; i <= c.limit; ++i) c.store.add(QStringLiteral("text %1").arg(i));
        ASSERT_EQ(c.store.items().size(), static_cast<size_t>(c.limit)) << c.key;
        EXPECT_EQ(c.store.items().front().text, QStringLiteral("text %1").arg(c.limit)) << c.key;
        EXPECT_EQ(c.store.items().back().text, "text 1") << c.key;  // "text 0" dropped
        EXPECT_TRUE(kDefaults()->contains(c.key)) << c.key;
        EXPECT_TRUE(kDefaults()->filePath().startsWith(testHome().path()));
        c.store.clear();
    }
    // Addresses are compared, so this must be the very same store and not one with equal content.
    EXPECT_EQ(&store(*historyKind(0)), &HistoryStore::dictations());
    EXPECT_EQ(&store(*historyKind(1)), &HistoryStore::readings());
    EXPECT_FALSE(historyKind(2));
    EXPECT_FALSE(historyKind(-1));
}

TEST_F(History, AddTrimsMovesRepeatsAndSkipsBlankAndOverlongTexts) {
    HistoryStore s = make();
    Posts posts(s);
    // Blanks and line breaks around the text are removed before it is stored.
    s.add("  hello there\n");
    ASSERT_EQ(s.items().size(), 1u);
    EXPECT_EQ(s.items()[0].text, "hello there");
    EXPECT_EQ(posts.count, 1);

    // Nothing is left after trimming, so there is no entry and no notice either.
    s.add(" \t\n \r\n");
    EXPECT_EQ(s.items().size(), 1u);
    EXPECT_EQ(posts.count, 1);

    const QUuid firstId = s.items()[0].id;
    s.add("Hello there");  // differs in case: its own entry
    // Time moves on so that the repeated text can be told from its first entry by its date.
    clock = clock.addSecs(10);
    s.add("hello there");
    // The repeat replaces the earlier "hello there" with an entry at the front that has a new id
    // and date. Together with "Hello there" that makes 2, not 3.
    ASSERT_EQ(s.items().size(), 2u);
    EXPECT_EQ(s.items()[0].text, "hello there");
    EXPECT_NE(s.items()[0].id, firstId);
    EXPECT_EQ(s.items()[0].date, clock);
    // Canonically equivalent texts are one entry.
    s.add(QStringLiteral("caf\u00E9"));
    // The same word with its accent as a separate combining mark replaces the one just added, so
    // the count is 3 and not 4.
    s.add(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(s.items().size(), 3u);

    const int before = posts.count;
    s.add(QString(HistoryStore::maxCharacters, u'a'));
    EXPECT_EQ(s.items()[0].text.size(), HistoryStore::maxCharacters);
    // One character over the limit: the text is skipped as a whole, not cut, and the earlier entry
    // stays in front.
    s.add(QString(HistoryStore::maxCharacters + 1, u'b'));
    EXPECT_EQ(s.items()[0].text.size(), HistoryStore::maxCharacters);
    // Of the two long texts only the stored one sends a notice.
    EXPECT_EQ(posts.count, before + 1);
    QFile log(Log::url());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log gives the name of the list and the length of the skipped text.
    EXPECT_TRUE(log.readAll().contains("history(dictationHistory): skipped a 200001-character entry"));
}

TEST_F(History, PersistedFormRoundTripsAndAcceptsBothSlashForms) {
    HistoryStore s = make();
    s.add("a/b \"quoted\"");
    const auto stored = defaults->value("dictationHistory");
    // The list is kept as one string that holds JSON, not as an array inside the defaults file.
    ASSERT_TRUE(stored && stored->is_string());
    const QByteArray json = QByteArray::fromStdString(stored->get<std::string>());
    // The slash is written with a backslash before it; the doubled backslash here is only C++
    // spelling.
    EXPECT_TRUE(json.contains("a\\/b")) << json.toStdString();
    EXPECT_TRUE(json.contains(s.items()[0].id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    // Seconds since 2001-01-01: 1700000000 - 978307200.
    EXPECT_TRUE(json.contains("\"date\":721692800")) << json.toStdString();

    HistoryStore reloaded = make();
    // Ids and dates have to survive the trip as well as the texts.
    EXPECT_EQ(reloaded.items(), s.items());

    const auto lower =
        HistoryStore::decode(R"([{"date":1.5,"text":"x/y","id":"0f8fad5b-d9cb-469f-a165-70867728950e"}])");
    ASSERT_TRUE(lower && lower->size() == 1);
    EXPECT_EQ((*lower)[0].text, "x/y");
    EXPECT_EQ((*lower)[0].id, QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));

    // An item that does not decode is left out alone.
    for (const char* bad : {R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"x"}])",
                            R"([{"id":"not-a-uuid","text":"x","date":1}])", R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"x","date":1e300}])", "[7]"}) {
        int dropped = 0;
        const auto decoded = HistoryStore::decode(bad, &dropped);
        // A bad item still gives a list, here an empty one, and is counted in dropped. The rows
        // are a missing date, a malformed id, a date far out of range and an item that is no
        // object.
        ASSERT_TRUE(decoded) << bad;
        EXPECT_TRUE(decoded->empty()) << bad;
        EXPECT_EQ(dropped, 1) << bad;
    }
    // Without a list there is no result at all, which lets a caller tell damage to the whole value
    // from damage to one item.
    for (const char* bad : {R"({"id":1})", "not json"}) EXPECT_FALSE(HistoryStore::decode(bad)) << bad;
}

TEST_F(History, OneDamagedItemCostsOnlyItselfAndTheStoredListIsKeptAside) {
    const std::string stored =
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"old"},{"id":"1F8FAD5B-D9CB-469F-A165-70867728950E","text":"x","date":3}])";
    defaults->set("dictationHistory", stored);
    HistoryStore s = make();
    ASSERT_EQ(s.items().size(), 1u);
    EXPECT_EQ(s.items()[0].text, "x");
    QFile kept(s.keptAsidePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << s.keptAsidePath().toStdString();
    // The copy is the stored text exactly as it was, damaged item included.
    EXPECT_EQ(kept.readAll().toStdString(), stored);
    // Saving writes the list without the damaged item, so from here on "old" is found only in the
    // copy.
    s.add("new");
    HistoryStore reloaded = make();
    ASSERT_EQ(reloaded.items().size(), 2u);
    EXPECT_EQ(reloaded.items()[0].text, "new");

    // A value that is no list at all is kept too.
    defaults->set("dictationHistory", "not json");
    EXPECT_TRUE(make().items().empty());
    QFile again(s.keptAsidePath());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The copy has one fixed path, so the newer damaged value has taken the place of the earlier
    // one.
    EXPECT_EQ(again.readAll(), "not json");
}

TEST_F(History, ATruncatedDefaultsFileKeepsTheHistoryThatCanBeRead) {
    {
        HistoryStore dictations = make();
        dictations.add("dictated once");
        HistoryStore readings("readingHistory", 10, defaults, [this] { return clock; });
        readings.add("read once");
    }
    // Cut inside the second list, as a write cut short leaves it.
    QFile file(defaults->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    const qsizetype second = text.indexOf("readingHistory");
    // The cut below spares the dictations only if they come first in the file, so that order is
    // checked and not assumed.
    ASSERT_GT(second, text.indexOf("dictationHistory"));
    // The key's name takes 14 of the 40 bytes, so the cut falls 26 bytes after it, within the
    // stored readings.
    text.truncate(second + 40);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    // A new object on the same path has to read the damaged file; the fixture's own one was built
    // before the damage.
    auto reopened = std::make_shared<UserDefaults>(defaults->filePath());
    HistoryStore readings("readingHistory", 10, reopened, [this] { return clock; });
    // This add writes the file again, which is the moment when the dictations could be lost.
    readings.add("read again");
    // Opened afresh once more, so the check sees what that write left on disk and not what is in
    // memory.
    HistoryStore dictations("dictationHistory", 20, std::make_shared<UserDefaults>(defaults->filePath()));
    ASSERT_EQ(dictations.items().size(), 1u);
    EXPECT_EQ(dictations.items()[0].text, "dictated once");
    QFile kept(defaults->filePath() + ".bad");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The damaged file is kept beside the new one, byte for byte.
    EXPECT_EQ(kept.readAll(), text);
}

TEST_F(History, RemoveAndClear) {
    HistoryStore s = make();
    Posts posts(s);
    s.add("only");
    s.remove(QUuid::createUuid());
    // An unknown id removes nothing and sends no notice; the one counted here is from the add.
    EXPECT_EQ(posts.count, 1);
    s.remove(s.items()[0].id);
    EXPECT_TRUE(s.items().empty());
    EXPECT_FALSE(defaults->contains("dictationHistory"));  // no empty array is stored
    EXPECT_EQ(posts.count, 2);

    s.add("one");
    s.add("two");
    // The newest entry is first, so index 1 is "one".
    s.remove(s.items()[1].id);
    // A new store has a single entry, so the removal was saved and not only done in memory.
    EXPECT_EQ(make().items().size(), 1u);
    s.clear();
    s.clear();  // an empty list still announces
    // The 2 notices from before, two adds, one removal and two clears make 7.
    EXPECT_EQ(posts.count, 7);
    EXPECT_FALSE(defaults->contains("dictationHistory"));
}

TEST_F(History, LoopWindow) {
    HistoryStore s = make();
    EXPECT_FALSE(s.recentlyInserted());
    const QDateTime added = clock;
    s.add("just said");
    // The window includes its last millisecond: an entry 5000 ms old still counts, one of 5001 ms
    // does not.
    clock = added.addMSecs(5000);
    EXPECT_EQ(s.recentlyInserted(), QString("just said"));
    clock = added.addMSecs(5001);
    EXPECT_FALSE(s.recentlyInserted());
    // With the clock set back, the entry lies 1 ms in the future and does not count as recent.
    clock = added.addMSecs(-1);
    EXPECT_FALSE(s.recentlyInserted());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The same limits asked directly, with both times given and no store involved.
    EXPECT_TRUE(HistoryStore::isWithinLoopWindow(now, now));
    EXPECT_TRUE(HistoryStore::isWithinLoopWindow(now.addSecs(-5), now));
    EXPECT_FALSE(HistoryStore::isWithinLoopWindow(now.addSecs(-6), now));
    EXPECT_FALSE(HistoryStore::isWithinLoopWindow(now.addSecs(1), now));
}

TEST(HistoryPreview, FirstNonEmptyLineTrimmedAndCut) {
    // 90 characters is the longest preview without a cut; a longer line gives its first 90 and an
    // ellipsis.
    const QString line90 = QString(90, u'w');
    struct Case {
        const char* name;
        QString text;
        QString preview;
    } cases[] = {
        {"empty lines first, blanks around the words", "\n\n  \tthe words here \nsecond line", "the words here"},
        {"91 characters", line90 + "x", line90 + QStringLiteral("\u2026")},
        {"90 characters", line90, line90},
        {"CR LF and the Unicode separators", QStringLiteral("\r\n \u2028\u0085second"), "second"},
        {"only blanks: the whole text, trimmed", "  \t ", ""},
        {"a cluster counts once", QString(89, u'a') + QStringLiteral("e\u0301e\u0301"),
         QString(89, u'a') + QStringLiteral("e\u0301\u2026")},
    };
    for (const Case& c : cases) {
        // The preview is made from the text, so a null id and an empty date do here. In the last
        // row 89 letters and two accented ones make 91 characters, so the first accented letter
        // stays whole and the second gives way to the ellipsis.
        const HistoryItem item{QUuid(), c.text, {}};
        EXPECT_EQ(item.preview(), c.preview) << c.name;
    }
}

}  // namespace
