// Reading "setup.log" during an installation: only this run's lines, the
// progress line format, and the smoothed time left.
#include <gtest/gtest.h>

#include "platform/files/AtomicFile.h"
#include "support/TempDir.h"
#include "synthesis/InstallLogTail.h"

TEST(InstallLogTail, ParsesProgressLines) {
    struct Case {
        const char* line;
        std::optional<double> fraction;
        const char* label;
    };
    // The percentage is clamped to 0..1, so 150 gives 1.0 and -3 gives 0.0. The space after the
    // number is required: "##P 7 " is a record with an empty label, while "##P 42" is no record at
    // all.
    const std::vector<Case> cases = {
        {"##P 5 Checking Python", 0.05, "Checking Python"},
        {"##P 150 Too far", 1.0, "Too far"},
        {"##P -3 Backwards", 0.0, "Backwards"},
        {"##P 42 Downloading voices", 0.42, "Downloading voices"},
        {"##P 7 ", 0.07, ""},
        {"##P 42", std::nullopt, ""},
        {"##P many words", std::nullopt, ""},
        {"## P 10 spaced", std::nullopt, ""},
        {"##P  10 empty number", std::nullopt, ""},
        {"plain output", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // The path names no file, so the bytes handed to consume() are the sole input of each
        // case.
        InstallLogTail tail(QStringLiteral("/nonexistent/setup.log"), [] { return 0.0; });
        tail.consume(QByteArray(c.line) + "\n");
        const auto p = tail.poll();
        ASSERT_EQ(p.has_value(), c.fraction.has_value()) << c.line;
        if (p) {
            EXPECT_DOUBLE_EQ(p->fraction, *c.fraction) << c.line;
            EXPECT_EQ(p->label.toStdString(), c.label) << c.line;
        }
    }
}

TEST(InstallLogTail, SeesOnlyThisRunAndCutLines) {
    TempDir dir;
    const QString log = dir.file("setup.log");
    // This write has to come before the tail is constructed: what the log already holds at that
    // moment is never reported.
    AtomicFile::write(log, "##P 80 From an earlier run\n");
    InstallLogTail tail(log);
    EXPECT_FALSE(tail.poll());

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The last line has no line feed yet, and poll() still reports it with the label as far as it
    // was written.
    f.write("noise\n##P 20 Creat");
    f.flush();
    auto p = tail.poll();
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->fraction, 0.2);
    EXPECT_EQ(p->label, "Creat");
    f.write("ing the environment\n");  // the rest of the cut line is not a progress line
    f.flush();
    p = tail.poll();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->label, "Creat");
    f.write("\xff\xfe\n");  // not UTF-8: skipped, the last record stays
    f.write("");
    f.flush();
    // Without a new progress line, poll() repeats the last record instead of returning nothing.
    EXPECT_EQ(tail.poll(), p);
    // Two records arrive in one read, and the later one wins.
    f.write("##P 20 Same percentage, new label\n##P 30 Next\n");
    f.flush();
    p = tail.poll();
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->fraction, 0.3);
    EXPECT_EQ(p->label, "Next");
}

TEST(InstallLogTail, EstimatesTheTimeLeft) {
    double now = 0;
    // The clock reads `now` by reference, so each assignment below moves the tail's time.
    InstallLogTail tail(QStringLiteral("/nonexistent/setup.log"), [&] { return now; });
    tail.consume("##P 10 Started\n");
    EXPECT_FALSE(tail.estimate(0.03)) << "no estimate at 3 %";
    now = 12;
    EXPECT_FALSE(tail.estimate(0.2)) << "12 s after the first sample is too soon";
    now = 30;
    tail.consume("##P 40 Going\n");
    EXPECT_FALSE(tail.estimate(1.0)) << "no estimate when done";
    // From 0.1 at 0 s to 0.4 at 30 s is 0.3 / 30 = 0.01 per second, and 0.6 / 0.01 = 60.
    EXPECT_EQ(tail.estimate(0.4), 60) << "0.6 left at 0.01 per second";
    now = 50;
    // The rate is (0.6 - 0.1) / 50 = 0.01, so the raw value is 40. The 60 comes from the
    // estimate() call before, so the order of these calls matters: 12 + 42 = 54.
    EXPECT_EQ(tail.estimate(0.6), 54) << "a raw 40 s smoothed: 0.3 x 40 + 0.7 x 60";
    now = 60;
    EXPECT_FALSE(tail.estimate(0.1)) << "no progress since the first sample";
}
