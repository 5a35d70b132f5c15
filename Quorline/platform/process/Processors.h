#pragma once
// How many processors this process may run on: fewer than the machine has
// in a container, under taskset or in a cgroup's cpuset. Any thread.
namespace Processors {
int usable();
}  // namespace Processors
