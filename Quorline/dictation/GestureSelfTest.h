#pragma once
// The gesture vocabulary of the voice key as a table of named cases, and the
// developer command line's self-test that runs them together with the
// history's loop window. Pure; runs on the calling thread.
#include <QString>
#include <functional>
#include <vector>

#include "dictation/VoiceKeyMachine.h"

struct GestureCase {
    QString name;
    bool separate = false;
    bool toggle = false;
    std::vector<VoiceKeyEvent> events;
    std::vector<VoiceKeyAction> expected;
    VoiceKeyState endState = VoiceKeyState::idle;
};

namespace GestureSelfTest {
const std::vector<GestureCase>& cases();
// Prints one line per case and per loop-window moment, then an empty line and
// the summary; returns 1 when anything failed, else 0.
int run(const std::vector<GestureCase>& cases, const std::function<void(const QString&)>& print);
}  // namespace GestureSelfTest
