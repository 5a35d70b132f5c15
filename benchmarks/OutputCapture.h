#pragma once
// What SDL's disk driver writes, read from a pipe as it comes: every piece
// stamped with the time it came, one session per opening of the device.
// Point SDL_DISKAUDIOFILE at the pipe (and leave SDL_DISKAUDIODELAY unset
// for real time) before the first output opens.
#include <QString>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"

namespace bench {

constexpr double kDeviceRate = 48000;  // what the output asks the disk driver for
constexpr int kDeviceChannels = 2;

struct Session {
    std::vector<float> left;  // the first channel, or its RMS per window
    double firstAt = 0;       // when its first piece came
    double lastAt = 0;        // when its last piece came
    size_t lastFrames = 0;    // frames in that piece
};

class PipeListener {
public:
    // `window` > 0 keeps the RMS of each `window` frames instead of every
    // sample: an hour of output in a few megabytes.
    explicit PipeListener(QString path, size_t window = 0) : path_(std::move(path)), window_(window) {
        thread_ = std::thread([this] { run(); });
    }
    ~PipeListener() {
        done_ = true;
        // Wakes an open() that waits for the next writer.
        const int fd = ::open(path_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        thread_.join();
    }
    // Whether any output came since the last take().
    bool heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !sessions_.empty();
    }
    std::vector<Session> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Session> out;
        out.swap(sessions_);
        return out;
    }

private:
    void run() {
        std::vector<char> buffer(1 << 16);
        std::vector<char> carry;
        while (!done_) {
            const int fd = ::open(path_.toLocal8Bit().constData(), O_RDONLY);
            if (fd < 0) return;
            bool started = false;
            carry.clear();
            double sum = 0;
            size_t inWindow = 0;
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
                const double at = bench::now();
                carry.insert(carry.end(), buffer.begin(), buffer.begin() + n);
                const size_t frameBytes = sizeof(float) * kDeviceChannels;
                const size_t frames = carry.size() / frameBytes;
                std::lock_guard<std::mutex> lock(mutex_);
                // A take() while the device is open starts a session of its own.
                if (!started || sessions_.empty()) {
                    sessions_.push_back(Session{});
                    sessions_.back().firstAt = at;
                    started = true;
                }
                Session& s = sessions_.back();
                for (size_t f = 0; f < frames; ++f) {
                    float v;
                    std::memcpy(&v, carry.data() + f * frameBytes, sizeof v);
                    if (window_ == 0) {
                        s.left.push_back(v);
                        continue;
                    }
                    sum += double(v) * v;
                    if (++inWindow == window_) {
                        s.left.push_back(float(std::sqrt(sum / double(window_))));
                        sum = 0;
                        inWindow = 0;
                    }
                }
                s.lastAt = at;
                s.lastFrames = frames;
                carry.erase(carry.begin(), carry.begin() + static_cast<long>(frames * frameBytes));
            }
            ::close(fd);
        }
    }

    QString path_;
    size_t window_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<Session> sessions_;
};

}  // namespace bench
