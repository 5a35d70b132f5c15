#pragma once
// A real child process for ancestry tests: started with fork/exec so it is
// our direct child, killed and reaped when the test ends.
#include <QByteArray>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class SleepingChild {
public:
    explicit SleepingChild(const QByteArray& program = "/bin/sleep") {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(program.constData(), program.constData(), "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Wait until exec has replaced the forked image, so /proc shows the program.
        const QByteArray target = "/proc/" + QByteArray::number(pid_) + "/exe";
        char self[4096] = {}, now[4096] = {};
        ::readlink("/proc/self/exe", self, sizeof self - 1);
        for (int i = 0; i < 500; ++i) {
            std::fill(std::begin(now), std::end(now), 0);
            if (::readlink(target.constData(), now, sizeof now - 1) > 0 && QByteArray(now) != QByteArray(self)) break;
            ::usleep(2000);
        }
    }
    ~SleepingChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};
