/*
 * Waits for a wall-clock deadline on a thread of its own, then passes the handler to the caller's
 * queue. The thread polls two descriptors: a timer set to an absolute time and an eventfd that
 * cancel writes to.
 */
#include "platform/queues/WallClockTimer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

WallClockTimer::WallClockTimer(Clock::time_point deadline, Poster queue, std::function<void()> handler) {
    timerFd_ = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    itimerspec spec{};
    // 0 would disarm: a deadline already past fires at once instead.
    spec.it_value.tv_sec = ns > 0 ? static_cast<time_t>(ns / 1000000000) : 0;
    // A deadline 1.5 s after the epoch becomes 1 s and 500000000 ns; one at or before the epoch
    // becomes 0 s and 1 ns.
    spec.it_value.tv_nsec = ns > 0 ? static_cast<long>(ns % 1000000000) : 1;
    if (timerFd_ >= 0) ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr);
    thread_ = std::thread(&WallClockTimer::wait, this, deadline, std::move(queue), std::move(handler));
}

WallClockTimer::~WallClockTimer() {
    // The order matters: cancel wakes the thread, join waits until it has left poll, and only then
    // may the descriptors be closed.
    cancel();
    if (thread_.joinable()) thread_.join();
    if (timerFd_ >= 0) ::close(timerFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void WallClockTimer::cancel() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    // Nothing reads the eventfd back, so it stays readable and a cancel sent before the thread
    // reaches poll is still noticed.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void WallClockTimer::wait(Clock::time_point deadline, Poster queue, std::function<void()> handler) {
    if (timerFd_ < 0 || wakeFd_ < 0) {
        // Without timer descriptors, sleep on the clock itself, in short steps so a cancel is heard.
        while (Clock::now() < deadline) {
            pollfd p{wakeFd_, POLLIN, 0};
            if (wakeFd_ >= 0 && ::poll(&p, 1, 50) > 0) return;
            if (wakeFd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        queue(std::move(handler));
        return;
    }
    pollfd fds[2] = {{timerFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (true) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // Checked before the timer, so a cancel wins when both are ready.
        if (n < 0 || (fds[1].revents & POLLIN)) return;
        if (fds[0].revents & POLLIN) break;
    }
    queue(std::move(handler));
}
