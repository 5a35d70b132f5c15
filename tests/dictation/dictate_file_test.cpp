// The dictation replay mode as a developer runs it: a real recording through
// the real controller and recogniser into a simulated field, then a redo from
// the menu and triple taps of the voice key.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

QString speech(const char* id) {
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") +
           QString::fromLatin1(id) + ".wav";
}

struct DictateFile : ::testing::Test {
    TempDir home{QStringLiteral("quorline-dictate-file-")};
    ProcessResult run(const QStringList& args) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORLINE_TEST_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return runQuorline(QStringList{"--dictate-file"} + args, env, 300000);
    }
};

// The lines after the one that equals `first`, up to the next "take: " line.
QStringList section(const QStringList& lines, const QString& first) {
    const qsizetype at = lines.indexOf(first);
    if (at < 0) return {};
    QStringList out;
    for (qsizetype i = at + 1; i < lines.size() && !lines[i].startsWith(QLatin1String("take: ")); ++i) out << lines[i];
    return out;
}

}  // namespace

TEST_F(DictateFile, ATakeThenARedoAndATripleTapReportTheirLines) {
    const auto r = run({speech("0880"), "en,ko", "--field", "Notes:", "--redo", "en", "--triple-tap"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);

    const QStringList take = section(lines, "take: sense_and_sensibility_01_austen_64kb-0880.wav");
    ASSERT_EQ(take.size(), 5) << r.out.toStdString();
    EXPECT_EQ(take[0], "language: en");
    EXPECT_EQ(take[1], "split: no");
    ASSERT_TRUE(take[2].startsWith("text: ") && take[2].contains("young man", Qt::CaseInsensitive))
        << r.out.toStdString();
    const QString text = take[2].mid(6);
    // Before the release the take starts; after it, settling, the result and its end, timed.
    EXPECT_TRUE(QRegularExpression(R"(^events: active\+ active-@\d\.\d\d settling\+@\d\.\d\d result@\d+\.\d\d )"
                                   R"(settling-@\d+\.\d\d$)")
                    .match(take[3])
                    .hasMatch())
        << take[3].toStdString();
    EXPECT_EQ(take[4], "field: Notes: " + text);

    // The menu's redo adds the take again where the caret is, the old one kept.
    const QStringList redo = section(lines, "take: redo as en");
    ASSERT_EQ(redo.size(), 4) << r.out.toStdString();
    EXPECT_EQ(redo[0], "language: en");
    EXPECT_EQ(redo[2], "text: " + text);
    EXPECT_EQ(redo[3], "field: Notes: " + text + ' ' + text);

    // The triple tap would redo it in the next declared language, which this
    // machine cannot decode: it declines rather than failing in Korean, and
    // the field is kept.
    const QStringList triple = section(lines, "take: triple-tap");
    ASSERT_EQ(triple.size(), 3) << r.out.toStdString();
    EXPECT_EQ(triple[0],
              "declined: dictation: triple-tap — not redone: fewer than two declared languages can be dictated here");
    EXPECT_FALSE(triple[1].contains("error")) << triple[1].toStdString();
    EXPECT_EQ(triple[2], "field: Notes: " + text + ' ' + text);
    EXPECT_FALSE(r.err.contains("redo as ko")) << r.err.toStdString();
}

TEST_F(DictateFile, ATripleTapAfterTheUserTypedOrWithOneLanguageIsDeclined) {
    struct Case {
        QStringList args;
        QString declined;
    };
    const std::vector<Case> cases = {
        // Korean cannot be dictated here: that is the first reason (the
        // rule on typing since is the self-checks' and the desktop test's).
        {{speech("0930"), "en,ko", "--triple-tap", "--field-before-redo", "edited"},
         "declined: dictation: triple-tap — not redone: fewer than two declared languages can be dictated here"},
        {{speech("0930"), "en", "--triple-tap"},
         "declined: dictation: triple-tap — not redone: fewer than two languages declared"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        const QStringList triple = section(lines, "take: triple-tap");
        ASSERT_GE(triple.size(), 2) << r.out.toStdString();
        EXPECT_EQ(triple[0], c.declined) << r.out.toStdString();
    }
}

TEST_F(DictateFile, TooFewValuesPrintTheUsage) {
    const auto r = run({speech("0930")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("usage: --dictate-file <audio>[,<audio>…] <codes> [--redo code]\n"))
        << r.err.toStdString();
}

// Live typing in the replay: a pretended live text is corrected into the
// decoded text unless the user acted after the release; the real live
// recognisers type while the file plays and end with exactly the decoded text.
TEST_F(DictateFile, LiveTypingReportsItsOutcomeAndWhatTheFieldHolds) {
    struct Case {
        QStringList args;
        QString outcome;
        bool corrected;  // the field ends with the decoded text, else with the live text
    };
    const QString live = QStringLiteral("he was not until");
    const std::vector<Case> cases = {
        {{"--live-text", live, "--field", "Notes:"}, "outcome: typed", true},
        {{"--live-text", live, "--field", "Notes:", "--key-after-release", "0"}, "outcome: leftLive", false},
        {{"--live-text", live, "--field", "Notes:", "--click-after-release"}, "outcome: leftLive", false},
    };
    for (const Case& c : cases) {
        const auto r = run(QStringList{speech("0880"), "en"} + c.args);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QStringList take =
            section(r.out.split('\n', Qt::SkipEmptyParts), "take: sense_and_sensibility_01_austen_64kb-0880.wav");
        ASSERT_EQ(take.size(), 6) << r.out.toStdString();
        ASSERT_TRUE(take[2].startsWith("text: ")) << r.out.toStdString();
        EXPECT_EQ(take[4], c.outcome) << c.args.join(' ').toStdString();
        EXPECT_EQ(take[5], "field: Notes: " + (c.corrected ? take[2].mid(6) : live)) << r.err.toStdString();
    }
}

TEST_F(DictateFile, TheLiveRecognisersTypeWhileTheTakeRunsAndEndWithTheDecodedText) {
    const auto r = run({speech("0880"), "en", "--live-recognisers"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList take =
        section(r.out.split('\n', Qt::SkipEmptyParts), "take: sense_and_sensibility_01_austen_64kb-0880.wav");
    ASSERT_EQ(take.size(), 6) << r.out.toStdString();
    ASSERT_TRUE(take[2].startsWith("text: ") && take[2].size() > 10) << r.out.toStdString();
    EXPECT_EQ(take[4], "outcome: typed") << r.err.toStdString();
    EXPECT_EQ(take[5], "field: " + take[2].mid(6));
    // Live plans were typed before the decode corrected them.
    const qsizetype plan = r.err.indexOf(QRegularExpression(R"(live: \+")"));
    const qsizetype correction = r.err.indexOf("live: whisper corrects");
    EXPECT_GE(plan, 0) << r.err.toStdString();
    EXPECT_TRUE(correction < 0 || plan < correction) << r.err.toStdString();
}
