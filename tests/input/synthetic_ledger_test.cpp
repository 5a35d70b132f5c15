// The ledger that tells our posted keys from the user's.
#include <gtest/gtest.h>

#include "platform/x11/SyntheticEventLedger.h"

TEST(SyntheticLedger, EachPostedKeyAnswersOneEventOfTheSameKeyAndDirectionUntilItsFenceIsSeen) {
    SyntheticEventLedger ledger;
    ledger.listenForFences(7);
    ledger.record(55, true);
    ledger.record(55, false);
    EXPECT_FALSE(ledger.matchAndTake(54, true));   // another key
    EXPECT_TRUE(ledger.matchAndTake(55, false));   // up before down is fine: each direction has its entry
    EXPECT_FALSE(ledger.matchAndTake(55, false));  // taken once only
    EXPECT_TRUE(ledger.matchAndTake(55, true));

    // A key the server dropped waits only for its batch's fence; the next
    // batch, posted before that fence was seen, is kept.
    ledger.record(40, false);
    ASSERT_EQ(ledger.openFence(), 7u);
    ledger.record(41, true);
    ledger.fenceSeen();
    EXPECT_FALSE(ledger.matchAndTake(40, false));
    EXPECT_TRUE(ledger.matchAndTake(41, true));
    EXPECT_EQ(ledger.pending(), 0u);

    // With no listener no fence goes out, and nothing is forgotten but the
    // oldest beyond the most kept.
    ledger.listenForFences(0);
    EXPECT_EQ(ledger.openFence(), 0u);
    ledger.fenceSeen();
    for (std::size_t i = 0; i <= SyntheticEventLedger::mostPending; ++i) ledger.record(unsigned(10 + i % 2), true);
    EXPECT_EQ(ledger.pending(), SyntheticEventLedger::mostPending);
}
