#pragma once
// The platform layer's way into the application log. The core's log installs
// itself as the sink; until then (and in programs without it) lines go to
// standard error. Callable from any thread.
#include <QString>

namespace PlatformLog {
using Sink = void (*)(const QString&);
void setSink(Sink sink);
void write(const QString& message);
}
