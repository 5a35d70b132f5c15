#include "platform/process/ProcessEnd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/queues/GlobalQueue.h"

namespace ProcessEnd {

namespace {
std::atomic<bool> lost{false};
}  // namespace

void displayLost() { lost = true; }
bool isDisplayLost() { return lost; }

void settle(int status) {
    if (GlobalQueue::finish(3.0)) return;
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace ProcessEnd
