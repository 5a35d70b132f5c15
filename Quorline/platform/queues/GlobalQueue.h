#pragma once
// The process-wide concurrent background queue: each task runs on a worker
// thread of its own pool, which grows while every worker is busy (so a task
// that blocks, waiting on a reply, never holds up the next one).
#include <functional>

namespace GlobalQueue {
void async(std::function<void()> fn);
// For the end of the process: no further task starts (neither those queued
// nor those given later), and the running ones get up to `seconds` to end.
// True when none is running any more.
bool finish(double seconds);
}  // namespace GlobalQueue
