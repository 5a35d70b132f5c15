/*
 * Holds the log receiver in an atomic, loaded once per message so the pointer tested is the one
 * called.
 */
#include "recognition/SpeechModelBackend.h"

#include <atomic>

namespace {
std::atomic<SpeechModelBackend::LogCallback> receiver{nullptr};
}

void SpeechModelBackend::setLog(LogCallback callback) { receiver.store(callback); }

void SpeechModelBackend::log(LogLevel level, const char* text) {
    if (const auto cb = receiver.load()) cb(level, text);
}
