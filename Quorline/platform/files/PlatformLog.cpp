/*
 * Routes each message through one atomic function pointer.
 */
#include "platform/files/PlatformLog.h"

#include <atomic>
#include <cstdio>

namespace PlatformLog {
namespace {
std::atomic<Sink> sink{nullptr};
}

void setSink(Sink s) { sink.store(s); }

void write(const QString& message) {
    // Loaded once, so the pointer tested is the one called even if setSink() runs meanwhile.
    if (Sink s = sink.load()) {
        s(message);
        return;
    }
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}
}  // namespace PlatformLog
