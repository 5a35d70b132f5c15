/*
 * Checks the self-check runner twice over: in this process, by running three small registered
 * groups and comparing the captured output to the byte, and as a child process, by starting the
 * application with --unit-test in a prepared home. The groups are registered under fixed names,
 * which the first test hands to runOrder together with a name that belongs to no group. For the
 * child, the whole temporary root is recorded before and after the run and the two records are
 * compared. The remaining tests pin the lid-closed override and the printed forms of values.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <stdexcept>

#include "connect/ConnectStore.h"
#include "core/Constants.h"
#include "core/Prefs.h"

#include "platform/text/IcuRegex.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "support/ChildProcess.h"

// Counts runs of the passing check's detail closure. It has to stay 0: a detail is built only for
// a check that fails.
static int detailCalls = 0;

// Gives one pass and four failures: the setup failure counts as one, the note counts as neither.
// The test below matches these texts word for word and in this order.
QL_CHECK_GROUP_NAMED(runnerFixture, "runnerTest.fixture") {
    UnitTests::check("passes quietly", true, [] { detailCalls++; return QString("never"); });
    UnitTests::check("fails without detail", false);
    // An empty detail prints like a missing one, without the dash.
    UnitTests::check("fails with empty detail", false, [] { return QString(); });
    UnitTests::check("fails with detail", false, [] { return QString("got ") + Describe::quoted("a\"b"); });
    UnitTests::note("skipped something");
    UnitTests::setupFailure("Settings has a content view");
}

QL_CHECK_GROUP_NAMED(runnerThrows, "runnerTest.throws") {
    UnitTests::check("passes before the throw", true);
    // The pass above still counts. The exception adds one failure that names the group, and the
    // run goes on with the next group.
    throw std::runtime_error("fixture broke");
}

QL_CHECK_GROUP_NAMED(runnerAfter, "runnerTest.after") { UnitTests::check("the next group still runs", true); }

TEST(UnitTestsRunner, PrintsTheExactLineFormsAndTheSummaryLast) {
    testing::internal::CaptureStdout();
    int status = UnitTests::runOrder({"runnerTest.fixture", "no such group", "runnerTest.throws", "runnerTest.after"});
    const std::string out = testing::internal::GetCapturedStdout();
    // Six failures still give 1, so the status is not a count.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(detailCalls, 0);
    // The 3 passes are one from each group. The 6 failures are four from the fixture, one for the
    // unknown name and one for the exception.
    EXPECT_EQ(out,
              "FAIL  fails without detail\n"
              "FAIL  fails with empty detail\n"
              "FAIL  fails with detail \xE2\x80\x94 got \"a\\\"b\"\n"
              "NOTE: skipped something\n"
              "FAIL  Settings has a content view\n"
              "FAIL  no check group is registered as no such group\n"
              "FAIL  runnerTest.throws ended with an exception: fixture broke\n"
              "3 passed, 6 failed\n");
}

namespace {

// Times are left out, so a file rewritten with the same bytes and permissions counts as unchanged.
struct Entry {
    QByteArray bytes;
    QFile::Permissions permissions;
    bool operator==(const Entry&) const = default;
};

// Every file and folder below `root`, hidden ones and links included, with
// its content and permissions.
std::map<QString, Entry> tree(const QString& root) {
    std::map<QString, Entry> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        Entry e{{}, info.permissions()};
        // Tested before isFile(), which on a link answers for the file it leads to.
        if (info.isSymLink()) e.bytes = "-> " + info.symLinkTarget().toUtf8();
        else if (info.isFile()) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) e.bytes = f.readAll();
        }
        // Folders get an entry with empty bytes, so a new empty folder shows up as a change too.
        entries[QDir(root).relativeFilePath(path)] = e;
    }
    return entries;
}

// The ASSERT needs a void function and returns from this helper only; the calling test goes on.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

}  // namespace

// The suite as a user runs it, in a home that holds settings, grants,
// histories and a log: it passes and leaves every byte of that home, the
// temporary folder and the runtime folder as it found them.
TEST(UnitTestsRunner, TheWholeSuitePassesAndLeavesTheUsersHomeAsItWas) {
    EXPECT_EQ(UnitTests::runOrderNames().size(), 62u);
    EXPECT_EQ(UnitTests::runOrderNames()[50], "ConnectTestsA.run");

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.path() + "/home", temporary = root.path() + "/tmp", runtime = root.path() + "/run";
    QDir().mkpath(temporary);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString config = home + "/.config/quorline" + kVariantSlug();
    const QString support = home + "/.local/share/Quorline" + kVariantSuffix();
    Prefs prefs;
    prefs.speed = 1.5;
    prefs.acceptedTermsVersion = QStringLiteral("1");
    write(config + "/config.json", prefs.encode().value_or(QByteArray()));
    write(config + "/defaults/" + kBundleID() + ".json", R"({"dictationHistory":[{"text":"seeded"}]})");
    write(home + "/.local/state/Quorline" + kVariantSuffix() + ".log", "seeded log line\n");
    {
        // The block destroys the store before the home is recorded.
        ConnectStore store(support + "/Connect/state.json");
        ASSERT_TRUE(store.mintGrant("com.example.seeded", "unverified:com.example.seeded", "Seeded").has_value());
    }
    const auto before = tree(root.path());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The XDG variables take precedence over the folders under HOME, so an inherited one would
    // lead the child away from the seeded files.
    for (const char* name : {"QUORLINE_TEST_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert("HOME", home);
    env.insert("TMPDIR", temporary);
    env.insert("XDG_RUNTIME_DIR", runtime);
    // SDL's disk driver writes sound to a file instead of a device, so no sound card is needed.
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILE", "/dev/null");
    const ProcessResult r = runQuorline({"--unit-test"}, env, 900000);
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    IcuRegex summary("^\\d+ passed, 0 failed$");
    EXPECT_TRUE(summary.matchesEntirely(lines.last())) << lines.last().toStdString();

    const auto after = tree(root.path());
    QStringList changed;
    // The first loop finds new and altered paths, the second those that are gone.
    for (const auto& [path, entry] : after)
        if (auto it = before.find(path); it == before.end() || !(it->second == entry)) changed << path;
    for (const auto& [path, entry] : before)
        if (!after.count(path)) changed << path + " (gone)";
    EXPECT_TRUE(changed.isEmpty()) << changed.join(", ").toStdString();
}

TEST(UnitTestsRunner, LidClosedProbesAreFalseWithoutProbing) {
    qputenv("QUORLINE_TEST_LID_CLOSED", "1");
    EXPECT_TRUE(UnitTests::actsLidClosed());
    EXPECT_FALSE(UnitTests::displayLit());
    EXPECT_FALSE(UnitTests::audioOutputRuns());
}

TEST(Describe, PrintedForms) {
    EXPECT_EQ(Describe::number(2.0), "2.0");
    EXPECT_EQ(Describe::number(0.25), "0.25");
    EXPECT_EQ(Describe::number(0.1), "0.1");
    EXPECT_EQ(Describe::optionalText(QString("x")), "Optional(\"x\")");
    // Without quotes, so an absent value differs from the text "nil", which prints as
    // Optional("nil").
    EXPECT_EQ(Describe::optionalText(std::nullopt), "nil");
    EXPECT_EQ(Describe::textList({"a", "b"}), "[\"a\", \"b\"]");
    // Line breaks are escaped, so a quoted value stays on one line.
    EXPECT_EQ(Describe::quoted("l1\nl2\t\\"), "\"l1\\nl2\\t\\\\\"");
    EXPECT_EQ(Describe::range(3, 5), "{3, 5}");
}
