// The built-in self-check suite as a mode of the command line. The checks
// work in a home of their own, entered before anything reads a folder.
#include "selfcheck/PrivateHome.h"
#include "selfcheck/UnitTests.h"
#include "shell/app/DevModes.h"

static int runUnitTests(const QStringList&, int) {
    if (UnitTests::privateHome().isEmpty())
        UnitTests::setupFailure(QStringLiteral("the self-check suite has a home of its own"));
    return UnitTests::run();
}

static const DevModes::Registration unitTestMode("--unit-test", &runUnitTests, [] { UnitTests::enterPrivateHome(); });
