#include "platform/process/ProcessEnd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <openssl/crypto.h>

#include "platform/queues/GlobalQueue.h"

namespace ProcessEnd {

void keepCryptoThroughExit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

namespace {
std::atomic<bool> lost{false};

// Never destroyed: a thread may still wait on it while the process ends.
struct Waiters {
    std::mutex lock;
    std::condition_variable told;
};

Waiters& waiters() {
    static auto* w = new Waiters();
    return *w;
}
}  // namespace

void displayLost() {
    lost = true;
    // Taken once, so that a waiter between its look and its sleep still hears it.
    { std::lock_guard<std::mutex> guard(waiters().lock); }
    waiters().told.notify_all();
}

bool isDisplayLost() { return lost; }

bool waitForDisplayLost(double seconds) {
    std::unique_lock<std::mutex> guard(waiters().lock);
    return waiters().told.wait_for(guard, std::chrono::duration<double>(seconds), [] { return lost.load(); });
}

void settle(int status) {
    if (GlobalQueue::finish(3.0)) return;
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace ProcessEnd
