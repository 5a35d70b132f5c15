#include <gtest/gtest.h>

#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "platform/IcuRegex.h"
#include "support/ChildProcess.h"

static int detailCalls = 0;

QL_CHECK_GROUP_NAMED(runnerFixture, "runnerTest.fixture") {
    UnitTests::check("passes quietly", true, [] { detailCalls++; return QString("never"); });
    UnitTests::check("fails without detail", false);
    UnitTests::check("fails with empty detail", false, [] { return QString(); });
    UnitTests::check("fails with detail", false, [] { return QString("got ") + Describe::quoted("a\"b"); });
    UnitTests::note("skipped something");
    UnitTests::setupFailure("Settings has a content view");
}

TEST(UnitTestsRunner, PrintsTheExactLineFormsAndTheSummaryLast) {
    testing::internal::CaptureStdout();
    int status = UnitTests::runOrder({"runnerTest.fixture", "no such group"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(detailCalls, 0);
    EXPECT_EQ(out,
              "FAIL  fails without detail\n"
              "FAIL  fails with empty detail\n"
              "FAIL  fails with detail \xE2\x80\x94 got \"a\\\"b\"\n"
              "NOTE: skipped something\n"
              "FAIL  Settings has a content view\n"
              "1 passed, 4 failed\n");
}

TEST(UnitTestsRunner, TheOrderHasSixtyTwoStepsAndTheSuiteExitsZero) {
    EXPECT_EQ(UnitTests::runOrderNames().size(), 62u);
    EXPECT_EQ(UnitTests::runOrderNames()[50], "ConnectTestsA.run");
    ProcessResult r = runQuorline({"--unit-test"});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    IcuRegex summary("^\\d+ passed, 0 failed$");
    EXPECT_TRUE(summary.matchesEntirely(lines.last())) << lines.last().toStdString();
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
    EXPECT_EQ(Describe::optionalText(std::nullopt), "nil");
    EXPECT_EQ(Describe::textList({"a", "b"}), "[\"a\", \"b\"]");
    EXPECT_EQ(Describe::quoted("l1\nl2\t\\"), "\"l1\\nl2\\t\\\\\"");
    EXPECT_EQ(Describe::range(3, 5), "{3, 5}");
}
