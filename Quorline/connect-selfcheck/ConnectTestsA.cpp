// The Connect server suite: the server, its handshake and its messages over
// real Unix sockets in private folders.
#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsAGroups.h"
#include "core/Log.h"
#include "selfcheck/UnitTests.h"

QL_CHECK_GROUP_NAMED(connectTestsA, "ConnectTestsA.run") {
    using namespace ConnectTestsA;
    logLines().clear();
    Log::setConnectTap([](const QString& line) { logLines().push_back(line); });
    for (void (*group)() :
         {wire, paths, serverFiles, staleSocket, secondInstance, longDirectory, beforeHello, frames, consent, tokens,
          revocation, rateLimit, disabled, disabledLive, consentCaps, quiet, messaging, pendingPhase, hotkeyHooks,
          coalescing, slowConsumer, welcomeLimits, storeHashOnly, logPrivacy, debugTrigger})
        group();
    Log::setConnectTap({});
}
