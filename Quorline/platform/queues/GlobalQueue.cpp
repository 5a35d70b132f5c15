/*
 * Runs background tasks on detached threads that share one heap-allocated pool. async queues a
 * task under the mutex and either starts a worker or wakes a waiting one; each worker then loops,
 * taking the oldest task and running it with the mutex released. finish sets a flag that keeps
 * waiting workers asleep, then waits for the running count to reach zero.
 */
#include "platform/queues/GlobalQueue.h"

#include <chrono>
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
    std::condition_variable ended;
    int idle = 0;
    int workers = 0;
    int running = 0;
    bool finishing = false;
    static constexpr int kMaxWorkers = 64;

    void work() {
        pthread_setname_np(pthread_self(), "quorline.global");
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            ++idle;
            // Once the process is finishing, a worker waits for its end.
            wake.wait(lock, [&] { return !finishing && !tasks.empty(); });
            --idle;
            auto fn = std::move(tasks.front());
            tasks.pop_front();
            ++running;
            lock.unlock();
            fn();
            lock.lock();
            if (--running == 0) ended.notify_all();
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
        if (p.finishing) return;
        p.tasks.push_back(std::move(fn));
        // A woken worker stays counted as idle until it holds the lock, so idle workers are
        // weighed against the whole backlog. With one idle worker and one task still queued, a
        // second task makes 1 < 2 and starts a thread.
        if (p.idle < static_cast<int>(p.tasks.size()) && p.workers < Pool::kMaxWorkers) {
            ++p.workers;
            spawn = true;
        }
    }
    if (spawn) std::thread([&p] { p.work(); }).detach();
    else p.wake.notify_one();
}

bool finish(double seconds) {
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    p.finishing = true;
    return p.ended.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return p.running == 0; });
}

}  // namespace GlobalQueue
