/*
 * Turns termination signals into an ordinary call on the Qt event loop. The handler only writes a
 * byte to a pipe; a notifier on the other end empties it and calls quit.
 */
#include "platform/process/QuitSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeFds[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
}
}  // namespace

namespace QuitSignals {

void install(std::function<void()> quit) {
    // A second call changes nothing: the first callback stays.
    if (pipeFds[0] >= 0 || ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read);  // kept for the process's life
    QObject::connect(notifier, &QSocketNotifier::activated, [quit = std::move(quit)] {
        char buffer[16];
        // Emptied first, so several signals arriving together lead to one quit call.
        while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
        }
        quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace QuitSignals
