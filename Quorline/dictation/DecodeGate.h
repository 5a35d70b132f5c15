#pragma once
// Checks: holds every decode of a controller's takes (through its
// decodeGateForTests) until opened, at the latest when the gate goes, so a
// check can have what must come before the correction happen first. Opened
// on the main thread; declare it after the controller.
#include <future>
#include <utility>

#include "dictation/DictationController.h"

class DecodeGate {
public:
    explicit DecodeGate(DictationController& controller) {
        controller.decodeGateForTests = [opened = opened_.get_future().share()] { opened.wait(); };
    }
    ~DecodeGate() { open(); }
    DecodeGate(const DecodeGate&) = delete;
    DecodeGate& operator=(const DecodeGate&) = delete;
    void open() {
        if (std::exchange(open_, true)) return;
        opened_.set_value();
    }

private:
    std::promise<void> opened_;
    bool open_ = false;
};
