// The context-prompting log on a temporary file: appends, the file's mode,
// what read skips, and the report with its counts, also as the developer
// command line prints it.
#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>
#include <thread>

#include "core/Constants.h"
#include "dictation/ContextLog.h"
#include "platform/files/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using ContextPrompt::Capture;
using ContextPrompt::Change;
using ContextPrompt::Outcome;
using ContextPrompt::Skip;

// Gives each test a new folder with its own log path and defaults file. The folder must stay the
// first member: the log path and the defaults are built from it, and members are initialised in
// the order of declaration.
class ContextLogFile : public ::testing::Test {
protected:
    TempDir dir;
    QString log = dir.file("context.jsonl");
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir.file("defaults.json"));
    // A fixed time, 2025-06-15T15:06:40Z, which the expected JSON line and the replaced time
    // strings below spell out. Tests that need another time assign to it before they build an
    // entry.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1750000000, Qt::UTC);

    // Builds the entry of a take whose context was used. The Korean text is 3 + 1 + 2 = 6
    // characters long, the number the entry and the report are checked for.
    ContextLog::Entry used(const QString& app, const std::vector<Change>& changes, std::optional<double> shadow = {}) {
        Outcome o = ContextPrompt::plan(Capture{app, QStringLiteral("아리마 온천"), std::nullopt, 0}, "ko");
        // The token count is set by hand, after planning; the report's "9 tokens" and the damaged
        // line in the read test depend on this value.
        o.tokens = 9;
        return ContextLog::entry(o, changes, shadow, now);
    }
    // Builds the entry of a take without context text, with the reason passed in and no changes or
    // shadow time.
    ContextLog::Entry skipped(const QString& app, Skip why) {
        Outcome o = ContextPrompt::plan(Capture{app, std::nullopt, why, 0}, "ko");
        return ContextLog::entry(o, {}, std::nullopt, now);
    }
};

TEST_F(ContextLogFile, AppendsOnlyWithTheSwitchOnAndOutsideRelease) {
    const auto e = used("a", {});
    // The switch has not been set yet, so append must refuse. The next call has the switch on but
    // passes true as the last argument, and must refuse too. Neither may leave a file behind.
    EXPECT_FALSE(ContextLog::append(e, log, defaults, false));
    defaults->set(ContextPrompt::defaultsKey, true);
    EXPECT_FALSE(ContextLog::append(e, log, defaults, true));
    EXPECT_FALSE(QFile::exists(log));

    EXPECT_TRUE(ContextLog::append(e, log, defaults, false));
    struct stat st {};
    ASSERT_EQ(::stat(log.toLocal8Bit().constData(), &st), 0);
    // Masks off the file type bits and expects read and write for the owner alone, since the log
    // holds words the user dictated.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A missing parent folder makes append return false; it must not create the folder on the way.
    EXPECT_FALSE(ContextLog::append(e, dir.file("missing/folder.jsonl"), defaults, false));
    EXPECT_FALSE(QFile::exists(dir.file("missing")));
}

// Eight threads append 25 entries each after one first entry, so 1 + 8 × 25 = 201 must be read
// back. Lines that were overwritten or run together would lower the count, because read drops what
// it cannot decode. The order among the threads is left open.
TEST_F(ContextLogFile, AppendsFromManyThreadsKeepEveryEarlierLine) {
    defaults->set(ContextPrompt::defaultsKey, true);
    ASSERT_TRUE(ContextLog::append(used("first", {}), log, defaults, false));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                ContextLog::append(used(QStringLiteral("app%1").arg(t), {}), log, defaults, false);
        });
    for (auto& t : threads) t.join();
    const auto entries = ContextLog::read(log);
    ASSERT_EQ(entries.size(), 201u);
    EXPECT_EQ(entries.front().app, "first");
}

TEST_F(ContextLogFile, LineFormatAndWhatReadSkips) {
    ContextLog::Entry plain = skipped("com.example/notes", Skip::noField);
    // With the reason removed as well, no optional value is set, so the expected line shows that
    // their keys are left out altogether rather than written as null. It also fixes the key order
    // and the unescaped slash.
    plain.reason.reset();
    const QByteArray line = ContextLog::encode(plain);
    EXPECT_EQ(line.toStdString(),
              R"({"app":"com.example/notes","changes":[],"chars":0,"language":"ko","replacedStyle":false,)"
              R"("result":"skipped","time":"2025-06-15T15:06:40Z","tokens":0})");
    const auto back = ContextLog::decode(line);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->reason || back->shadowSeconds || back->guardSeconds);

    const QByteArray good = ContextLog::encode(used("a", {{"", "어묵"}}, 0.25));
    // Two damaged copies of a good line: one has a time with fractional seconds, the other is
    // still valid JSON but has its tokens key renamed, so a required key is missing.
    QByteArray fraction = good;
    fraction.replace("15:06:40Z", "15:06:40.5Z");
    QByteArray missing = good;
    missing.replace("\"tokens\":9", "\"tokenz\":9");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Of these lines only the first and the last may survive. The good line at the end shows that
    // reading goes on after a blank line, a bad entry and text that is not JSON.
    f.write(good + "\n" + fraction + "\n\n" + missing + "\nnot json\n" + good + "\n");
    f.close();
    const auto entries = ContextLog::read(log);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].changes, (std::vector<Change>{{"", QStringLiteral("어묵")}}));
    EXPECT_EQ(entries[0].shadowSeconds, 0.25);
    // A log that does not exist reads as empty, not as an error.
    EXPECT_TRUE(ContextLog::read(dir.file("absent.jsonl")).empty());
}

TEST_F(ContextLogFile, EntryMapsTheOutcome) {
    const auto u = used("a", {{"온천", "료칸"}});
    EXPECT_EQ(u.result, "used");
    EXPECT_EQ(u.chars, 6);
    EXPECT_EQ(u.changes.size(), 1u);

    // Starts from a usable plan and then marks it as skipped by the echo guard, so the outcome has
    // context text as well as a skip reason.
    Outcome guarded = ContextPrompt::plan(Capture{"a", QStringLiteral("아리마 온천"), std::nullopt, 0}, "ko");
    guarded.skip = Skip::echoGuard;
    guarded.reverted = {{"브리에랑", "벨기에랑"}};
    guarded.guardSeconds = 0.3;
    const auto g = ContextLog::entry(guarded, {{"ignored", "change"}}, std::nullopt, now);
    EXPECT_EQ(g.result, "skipped");
    EXPECT_EQ(g.reason, QString("echo-guard redecode"));
    // For a guarded take the reverted words are logged, and the changes passed to entry are
    // dropped.
    EXPECT_EQ(g.changes, guarded.reverted);
    EXPECT_EQ(g.guardSeconds, 0.3);
    EXPECT_EQ(skipped("a", Skip::secureField).chars, 0);
}

TEST_F(ContextLogFile, ReportOfATemporaryLog) {
    defaults->set(ContextPrompt::defaultsKey, true);
    // Six takes, three used. Two of the used ones changed words, so 2 of 3 gives 67%; the third
    // has an empty change list and must not count. The same replacement occurs in two takes and is
    // reported as 2×.
    const std::vector<ContextLog::Entry> entries = {
        used("com.apple.TextEdit", {{"온천", "료칸"}}, 0.4),
        used("com.apple.TextEdit", {{"", "어묵"}, {"온천", "료칸"}}, 1.0),
        used("notes", {}),
        skipped("notes", Skip::languageMismatch),
        skipped("com.apple.TextEdit", Skip::empty),
        skipped("mail", Skip::languageMismatch),
    };
    for (const auto& e : entries) ASSERT_TRUE(ContextLog::append(e, log, defaults, false));
    const QString report = ContextLog::report(ContextLog::read(log), std::nullopt);
    const QStringList lines = report.split('\n');
    // The groups run from the highest count down. An empty "before" word prints as ∅. The shadow
    // times are 0.4 and 1.0, and the expected median of 1.00s is the upper of the two middle
    // values, not their mean.
    const QStringList expectedTail = {
        "",
        "Takes: 6",
        "Used: 3 (50%), median 6 chars / 9 tokens",
        "  changed at least one word: 2 (67% of used)",
        "Skipped: 3 (50%)",
        "  language mismatch: 2",
        "  empty: 1",
        "",
        "By app (takes, used):",
        "  com.apple.TextEdit: 3, 2",
        "  notes: 2, 1",
        "  mail: 1, 0",
        "",
        QStringLiteral("Words changed (without context → with it), 3 in all:"),
        QStringLiteral("  2×  온천 → 료칸"),
        QStringLiteral("  1×  ∅ → 어묵"),
        "",
        "Shadow decode after the paste: median 1.00s, max 1.00s",
    };
    // One line more than the tail, because the first line is checked by its beginning only.
    ASSERT_EQ(lines.size(), expectedTail.size() + 1) << report.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Context prompting, "));
    EXPECT_EQ(lines.mid(1), expectedTail) << report.toStdString();

    EXPECT_EQ(ContextLog::report({}, std::nullopt), "No takes logged.");
    // One second after the entries' time none of them is in the period, and the message differs
    // from the one for an empty log.
    EXPECT_EQ(ContextLog::report(ContextLog::read(log), now.addSecs(1)), "No takes logged in that period.");
    EXPECT_TRUE(ContextLog::report(ContextLog::read(log), now).startsWith("Context prompting, "));  // at `since` counts

    // With no used take the share of changed ones has a zero divisor; the report must print 0% and
    // list "none" under the words.
    const QString none = ContextLog::report({skipped("a", Skip::noField)}, std::nullopt);
    EXPECT_TRUE(none.contains("  changed at least one word: 0 (0% of used)")) << none.toStdString();
    EXPECT_TRUE(none.contains(QStringLiteral("Words changed (without context → with it), 0 in all:\n  none")));
}

TEST_F(ContextLogFile, CommandLineReportReadsTheNamedLog) {
    defaults->set(ContextPrompt::defaultsKey, true);
    // Moves the fixture's time, which the helpers stamp on entries. The real clock is needed here
    // because the command works out --days from its own current time; three days back lies outside
    // one day.
    now = QDateTime::currentDateTimeUtc().addDays(-3);
    ASSERT_TRUE(ContextLog::append(used("old", {}), log, defaults, false));
    now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(ContextLog::append(skipped("new", Skip::languageMismatch), log, defaults, false));

    auto env = QProcessEnvironment::systemEnvironment();
    // The command gets a home of its own, so it does not see the switch set in this test's
    // defaults file. That is why the last run reports the key as off.
    env.insert("QUORLINE_TEST_HOME", dir.file("home"));
    const auto all = runQuorline({"--context-report", "--log", log}, env);
    EXPECT_EQ(all.status, 0) << all.err.toStdString();
    EXPECT_TRUE(all.out.contains("Takes: 2\nUsed: 1 (50%)")) << all.out.toStdString();
    const auto recent = runQuorline({"--context-report", "--log", log, "--days", "1"}, env);
    // Within one day only the skipped take is left, hence one take and none used.
    EXPECT_TRUE(recent.out.contains("Takes: 1\nUsed: 0 (0%)")) << recent.out.toStdString();
    EXPECT_TRUE(recent.out.contains("  new: 1, 0"));
    // A --days that is no number reports the whole log.
    const auto word = runQuorline({"--context-report", "--log", log, "--days", "week"}, env);
    EXPECT_EQ(word.status, 0);
    EXPECT_TRUE(word.out.contains("Takes: 2\nUsed: 1 (50%)")) << word.out.toStdString();
    // The log's path and the switch come first, a blank line, then the report.
    const auto empty = runQuorline({"--context-report", "--log", dir.file("none.jsonl")}, env);
    const QStringList lines = empty.out.split('\n');
    // The path, the switch, a blank line and the report make four; the fifth is the empty string
    // that split leaves after the final newline.
    ASSERT_EQ(lines.size(), 5) << empty.out.toStdString();
    EXPECT_EQ(lines[0], "Log: " + dir.file("none.jsonl"));
    EXPECT_EQ(lines[1], "Key: off (defaults " + kBundleID() + " contextPrompting)");
    EXPECT_EQ(lines.mid(2), QStringList({"", "No takes logged.", ""}));
}

}  // namespace
