// Log lines of the input code go to a test home, never the user's log.
#include "support/TestHome.h"

namespace {
const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment(QStringLiteral("quorline-input-home-")));
}
