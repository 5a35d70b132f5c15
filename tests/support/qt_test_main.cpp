// Every test program has a Qt application object, as the application does,
// so main-queue work and widgets behave as they do in production.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/process/ProcessEnd.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Tests decode with pocketsphinx, whose figures they were written for,
    // unless they name a recogniser; the whisper tests choose theirs.
    if (!std::getenv("QUORLINE_RECOGNISER")) setenv("QUORLINE_RECOGNISER", "pocketsphinx", 1);
    // The speech models a test starts take the processors ctest counts for
    // it (tests/CMakeLists.txt), however the test is run: a Kokoro helper
    // four threads that wait without spinning, a recogniser two.
    setenv("QUORLINE_KOKORO_THREADS", "4", 0);
    setenv("QUORLINE_KOKORO_SPIN", "0", 0);
    setenv("QUORLINE_WHISPER_THREADS", "2", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    ProcessEnd::settle(status);
    return status;
}
