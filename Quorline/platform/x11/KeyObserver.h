#pragma once
// A small focused window of its own, on a thread and display connection of
// its own, that records which keys reach it: what the application's key
// grabs let through arrives here, what they swallow does not. For the
// developer command line's check of the event taps. Any thread.
#include <QDateTime>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class KeyObserver {
public:
    struct Seen {
        std::uint16_t keyCode = 0;  // macOS key code
        bool down = false;
        QDateTime at;
    };
    // None without an X display, or when the window never got the focus.
    static std::unique_ptr<KeyObserver> start();
    ~KeyObserver();
    KeyObserver(const KeyObserver&) = delete;
    KeyObserver& operator=(const KeyObserver&) = delete;

    // The times the key went down here, oldest first.
    std::vector<QDateTime> arrivals(std::uint16_t keyCode) const;

    struct Impl;

private:
    explicit KeyObserver(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
