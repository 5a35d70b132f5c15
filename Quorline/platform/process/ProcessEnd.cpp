#include "platform/process/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

#include "platform/queues/GlobalQueue.h"

namespace ProcessEnd {

void settle(int status) {
    if (GlobalQueue::finish(3.0)) return;
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace ProcessEnd
