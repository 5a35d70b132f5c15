#include <gtest/gtest.h>

#include "support/ChildProcess.h"

// The mode as a person runs it: a verdict line on standard output, status 0
// for both verdicts, a usage line and status 2 without two texts.
TEST(CompareHeardMode, PrintsTheVerdictAndExitsWithItsStatus) {
    struct Case {
        QStringList args;
        int status;
        QString out;
    };
    const Case cases[] = {
        {{"--compare-heard", "The meeting is at 3.", "The meeting is at three."}, 0, "ok\n"},
        {{"--compare-heard", "회의는 세 시예요.", "회의는 시예요."}, 0, "mismatch: missing [\"세\"]\n"},
        {{"--compare-heard", "The meeting is at 13.", "The meeting is at 80."},
         0, "mismatch: heard the number \"digitseightzero\", which was not said\n"},
        // Without a language, digits are English words.
        {{"--compare-heard", "La biblioteca abre a las nueve.", "La biblioteca abre a las 9."},
         0, "mismatch: heard the number \"nine\", which was not said\n"},
        // Other arguments around the mode are ignored; its texts are taken as
        // they stand, and this row comes before --unit-test in the chain.
        {{"--no-such-flag", "--compare-heard", "--unit-test", "unit test", "--paths"}, 0, "ok\n"},
        {{"--compare-heard", "only the said text"}, 2, "usage: --compare-heard <said> <heard>\n"},
        {{"--compare-heard"}, 2, "usage: --compare-heard <said> <heard>\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = runQuorline(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
    }
}
