/*
 * Answers from the kernel on each call: the affinity mask gives the usable processors,
 * /proc/loadavg the running threads. A test may put a fixed number in place of the second.
 */
#include "platform/process/Processors.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <sched.h>
#include <thread>

namespace Processors {
namespace {
// Marks that no test value is set; INT_MIN leaves -1 free as a test answer.
constexpr int kMachine = INT_MIN;
std::atomic<int> testRunnable{kMachine};
}  // namespace

int usable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int runnable() {
    if (const int fake = testRunnable.load(); fake != kMachine) return fake;
    // The fourth field of the load line: running/total scheduling entities.
    std::FILE* f = std::fopen("/proc/loadavg", "re");
    if (!f) return -1;
    double a = 0, b = 0, c = 0;
    int running = -1, total = 0;
    const int got = std::fscanf(f, "%lf %lf %lf %d/%d", &a, &b, &c, &running, &total);
    std::fclose(f);
    // All five values must parse: "0.50 0.40 0.30 2/345" gives 2.
    return got == 5 && running >= 0 ? running : -1;
}

void setTestRunnable(std::optional<int> count) { testRunnable.store(count.value_or(kMachine)); }

}  // namespace Processors
