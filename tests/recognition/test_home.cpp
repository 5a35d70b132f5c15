// Log lines of the recogniser go to a test home, never the user's log.
#include "support/TestHome.h"

static const auto* const registered = testhome::registerHome("quorline-recognition-home-");
