/*
 * Runs three self-check groups inside the test process, then checks which feed address the updater
 * accepts and what its start does with saved update records. The tests work on the defaults from
 * kDefaults() and on the shared Updater, so what one leaves behind could reach the next. For that
 * reason the keys and the callback they set are taken away again at the end.
 */
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/NotificationCenter.h"
#include "selfcheck/UnitTests.h"
#include "shell/Updater.h"
#include "support/TestHome.h"

// A static initialiser, so the home is registered before the tests run and open the defaults.
static const auto* home = testhome::registerHome("quorline-shell-home-");

TEST(ShellSelfChecks, OverflowUpdateAndReviewGroupsPassAndLeaveTheUsersDefaultsAlone) {
    const auto defaults = kDefaults();
    ASSERT_TRUE(defaults);
    // A marker value: if a self-check group wrote to these defaults, the 3 would change or one of
    // the keys checked below would appear.
    defaults->set("reviewAsk.successes", 3);
    testing::internal::CaptureStdout();
    const int status = UnitTests::runOrder({"menuBarOverflow", "updateIndicator", "reviewAsk"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    // The comma and space before the 0 matter: a summary ending in "10 failed" would not match.
    EXPECT_NE(out.find(" passed, 0 failed\n"), std::string::npos) << out;
    defaults->reload();
    EXPECT_EQ(defaults->integer("reviewAsk.successes"), 3);
    EXPECT_FALSE(defaults->contains("reviewAsk.firstSeen"));
    EXPECT_FALSE(defaults->contains(UpdateIndicator::pendingKey));
    defaults->remove("reviewAsk.successes");
}

TEST(Updater, TheFeedAddressFromTheEnvironmentIsHonouredInTheDevelopmentVariantOnly) {
    // An unset variable and an empty one are different inputs: in the development variant nullopt
    // stays nullopt and "" stays "". In the release variant even a set address gives nullopt.
    const struct {
        bool release;
        std::optional<QString> env;
        std::optional<QString> expected;
    } cases[] = {
        {false, QStringLiteral("https://example.test/feed.xml"), QStringLiteral("https://example.test/feed.xml")},
        {false, QStringLiteral(""), QStringLiteral("")},
        {false, std::nullopt, std::nullopt},
        {true, QStringLiteral("https://evil.test/feed.xml"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Updater::feedURL(c.release, c.env), c.expected);
}

TEST(Updater, StartKeepsAWaitingUpdateNewerThanTheRunningBuildAndForgetsAnInstalledOne) {
    const auto defaults = kDefaults();
    ASSERT_TRUE(defaults);
    ASSERT_FALSE(kIsReleaseVariant());
    // A value inherited from the calling shell must not reach start().
    qunsetenv("QUORLINE_FAKE_UPDATE");
    // 999.0 stands above the running build and 0.0.1 below it, so start() has one record to keep
    // and one to drop.
    defaults->set(UpdateIndicator::pendingKey, nlohmann::json{{"version", "999.0"}, {"display", "999.0"}});
    defaults->set(UpdateIndicator::skippedKey, "0.0.1");  // caught up with: forgotten
    int posts = 0;
    // The observer is added before start(), because the post it counts is made during that call.
    auto token = NotificationCenter::shared().addObserver(Updater::updateIndicatorChanged,
                                                          [&](const Notification&) { ++posts; });
    Updater& u = Updater::shared();
    u.start();
    EXPECT_FALSE(u.isAvailable());
    ASSERT_TRUE(u.indicator().pending);
    EXPECT_EQ(u.indicator().pending->display, "999.0");
    EXPECT_FALSE(u.indicator().skipped);
    EXPECT_EQ(posts, 1);
    defaults->reload();
    EXPECT_FALSE(defaults->contains(UpdateIndicator::skippedKey));  // the change was saved

    // A quiet check with an update waiting reports it; the pending record stays.
    QString result;
    u.onCheckResult = [&](const QString& r) { result = r; };
    u.checkForUpdatesQuietly();
    EXPECT_EQ(result, "Version 999.0 available");
    // The callback holds a reference to the local result, and the shared Updater outlives this
    // test, so it must be cleared before returning.
    u.onCheckResult = {};
    defaults->remove(UpdateIndicator::pendingKey);
}
