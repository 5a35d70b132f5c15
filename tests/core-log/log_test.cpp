// Each test here runs in a process whose test home is set before anything
// reads the constants (ctest starts one process per test).
#include <QDir>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/text/IcuRegex.h"

// Checks the log by writing lines through Log and reading the file at Log::url() back to compare
// its text, line count or permissions; one test checks the stamp format alone. This initialiser
// runs before main and exports a fresh random path whose folders do not exist, so the first write
// has to create them. The thread test counts all lines in the file, so lines left by another test
// in the same process would break its total.
static const QString testHome = [] {
    QString home = QDir::tempPath() + "/quorline-log-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/missing/home";
    qputenv("QUORLINE_TEST_HOME", home.toLocal8Bit());
    return home;
}();

static QString readLog() {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(Log, LinesGoToTheTestHomeWhoseFolderIsCreated) {
    ASSERT_EQ(Log::url(), testHome + "/quorline.log");
    Log::write("reader: first");
    Log::write("reader: two\nlines");
    const QString text = readLog();
    // The newline inside the second message is kept, so that entry covers two lines with one
    // stamp.
    IcuRegex line("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} reader: first\\n"
                  "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} reader: two\\nlines\\n$");
    EXPECT_TRUE(line.matchesEntirely(text)) << text.toStdString();
    // Removing the file between writes shows that a later write creates it again.
    QFile::remove(Log::url());
    Log::write("reader: again");
    EXPECT_TRUE(readLog().endsWith(" reader: again\n"));
    EXPECT_EQ(readLog().count('\n'), 1);
}

TEST(Log, ConnectLinesGoToTheTapWhenOneIsInstalled) {
    std::vector<QString> tapped;
    Log::setConnectTap([&](const QString& s) { tapped.push_back(s); });
    Log::connect("client c1 hello");
    Log::write("other: not tapped");
    // An empty function removes the tap, which holds a reference to the local vector, and sends
    // connect lines back to the file.
    Log::setConnectTap({});
    Log::connect("after");
    ASSERT_EQ(tapped, std::vector<QString>{"connect: client c1 hello"});
    const QString text = readLog();
    EXPECT_FALSE(text.contains("client c1 hello"));
    EXPECT_TRUE(text.contains(" other: not tapped\n"));
    EXPECT_TRUE(text.contains(" connect: after\n"));
}

TEST(Log, LinesFromManyThreadsNeverInterleave) {
    std::vector<std::thread> threads;
    const QString payload(3000, 'x');
    // 8 threads with 50 writes each give the 400 lines expected below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < 50; ++i) Log::write(QStringLiteral("t%1: %2").arg(t).arg(payload));
        });
    for (auto& th : threads) th.join();
    const QStringList lines = readLog().split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 400);
    IcuRegex whole("^\\S+ \\S+ t\\d: x{3000}$");
    for (const QString& l : lines) ASSERT_TRUE(whole.matchesEntirely(l)) << l.left(80).toStdString();
}

TEST(Log, StampsUseAsciiDigitsWhateverTheLocale) {
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    std::setlocale(LC_ALL, "ar_EG.UTF-8");
    const QString s = Log::stamp(0);
    QLocale::setDefault(QLocale::c());
    IcuRegex form("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.000$");
    EXPECT_TRUE(form.matchesEntirely(s)) << s.toStdString();
    // ICU's \d also matches Arabic digits, so the pattern alone would not catch them.
    for (QChar c : s) EXPECT_LT(c.unicode(), 128);
}

// The log holds what was read and dictated: only its owner may read it,
// also when an earlier version left it readable by everyone.
TEST(Log, TheLogIsTheOwnersAlone) {
    QDir().mkpath(testHome);
    {
        QFile old(Log::url());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older line\n");
    }
    ASSERT_TRUE(QFile::setPermissions(Log::url(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    Log::write("reader: narrowed");
    // On Unix, Qt reports the owner's rights again as the current user's, hence both pairs of
    // flags.
    EXPECT_EQ(QFile::permissions(Log::url()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile::remove(Log::url());
    Log::write("reader: made afresh");
    EXPECT_EQ(QFile::permissions(Log::url()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}
