#include "platform/GlobalQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace GlobalQueue {
namespace {

// Never destroyed: workers may still be inside a task when the process ends.
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    int idle = 0;
    int workers = 0;
    static constexpr int kMaxWorkers = 64;

    void work() {
        pthread_setname_np(pthread_self(), "quorline.global");
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            ++idle;
            wake.wait(lock, [&] { return !tasks.empty(); });
            --idle;
            auto fn = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }
};

Pool& pool() {
    static Pool* p = new Pool();
    return *p;
}
}  // namespace

void async(std::function<void()> fn) {
    Pool& p = pool();
    bool spawn = false;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.tasks.push_back(std::move(fn));
        if (p.idle < static_cast<int>(p.tasks.size()) && p.workers < Pool::kMaxWorkers) {
            ++p.workers;
            spawn = true;
        }
    }
    if (spawn) std::thread([&p] { p.work(); }).detach();
    else p.wake.notify_one();
}

}  // namespace GlobalQueue
