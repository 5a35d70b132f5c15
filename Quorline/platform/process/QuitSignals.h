#pragma once
// The termination signals (SIGTERM, SIGINT, SIGHUP) end the application the
// orderly way: `quit` runs on the main queue instead of the process dying
// mid-write. Install once, on the main thread.
#include <functional>

namespace QuitSignals {
void install(std::function<void()> quit);
}
