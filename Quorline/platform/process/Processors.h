#pragma once
// How many processors this process may run on: fewer than the machine has
// in a container, under taskset or in a cgroup's cpuset; and how many
// threads the machine is running this moment. Any thread.
#include <optional>

namespace Processors {
int usable();

// Threads running or ready to run on the whole machine this moment (its run
// queue), the caller's own among them; -1 when it cannot be told.
int runnable();
// What runnable() gives from now on (tests), -1 among its answers; no
// count gives the machine's again.
void setTestRunnable(std::optional<int> count);
}  // namespace Processors
