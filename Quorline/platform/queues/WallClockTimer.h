#pragma once
// A one-shot timer on the wall clock: time the machine spends asleep counts,
// so a deadline that passed during sleep fires at wake-up. The handler is
// handed to the given queue (the main queue, a serial queue's async...).
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class WallClockTimer {
public:
    using Clock = std::chrono::system_clock;
    using Poster = std::function<void(std::function<void()>)>;

    // Armed at once; fires once at `deadline`, never repeating, no leeway.
    WallClockTimer(Clock::time_point deadline, Poster queue, std::function<void()> handler);
    // Cancels: a handler not yet handed over never runs.
    ~WallClockTimer();
    WallClockTimer(const WallClockTimer&) = delete;
    WallClockTimer& operator=(const WallClockTimer&) = delete;
    void cancel();

private:
    void wait(Clock::time_point deadline, Poster queue, std::function<void()> handler);
    int timerFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
};
