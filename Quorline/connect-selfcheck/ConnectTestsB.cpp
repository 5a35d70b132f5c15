// The Connect session suite: offsets, chunk assembly, the event mapper, the
// session controller, the router, the voice key, log tokens, the Reader as a
// playback and audio clean-up, all over a private router and fakes.
#include "connect-selfcheck/ConnectTestsBRig.h"
#include "selfcheck/UnitTests.h"

QL_CHECK_GROUP_NAMED(connectTestsB, "ConnectTestsB.run") {
    using namespace ConnectTestsB;
    for (void (*group)() : {offsets, chunking, mapper, session, router, voiceKey, logTokens, reader, audio}) group();
}
