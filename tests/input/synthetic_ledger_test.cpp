// The ledger that tells our posted keys from the user's.
#include <gtest/gtest.h>

#include "platform/x11/SyntheticEventLedger.h"

TEST(SyntheticLedger, EachPostedKeyAnswersOneEventOfTheSameKeyAndDirectionWithinASecond) {
    SyntheticEventLedger ledger;
    const auto t0 = SyntheticEventLedger::Clock::now();
    ledger.record(55, true, t0);
    ledger.record(55, false, t0);
    EXPECT_FALSE(ledger.matchAndTake(54, true, t0));   // another key
    EXPECT_TRUE(ledger.matchAndTake(55, false, t0));   // up before down is fine: each direction has its entry
    EXPECT_FALSE(ledger.matchAndTake(55, false, t0));  // taken once only
    EXPECT_TRUE(ledger.matchAndTake(55, true, t0));

    ledger.record(40, true, t0);
    EXPECT_FALSE(ledger.matchAndTake(40, true, t0 + std::chrono::milliseconds(1100)));  // forgotten
    EXPECT_EQ(ledger.pending(), 0u);
}
