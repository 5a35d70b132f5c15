#pragma once
// The X server going away under the running application. Xlib tells one
// process-wide handler, on whichever thread first talks to the dead server,
// and its default ends the process with exit() on that thread: the orderly
// end (atexit) would then run there, beside a main thread that goes on. With
// this handler the main thread keeps the toolkit's own path; any other
// thread hands the end to the main thread and is parked for good.
#include <functional>

namespace DisplayLoss {

// Installs the handler, once, after the toolkit has installed its own.
// Main thread.
void install();

// The end to run when the display goes away: once, on the main thread,
// before the toolkit or the window system library ends the process with
// exit() (so before any exit-time clean-up of the libraries it uses).
// ProcessEnd::displayLost() has been called when it runs. Main thread.
void onLost(std::function<void()> end);

// While one is in scope, the calling thread runs `letGo` before it is parked,
// so that whoever waits on that thread (for its answer, for a lock it holds)
// is not held up for good. Nested ones all run, the innermost first.
class IfParked {
public:
    explicit IfParked(std::function<void()> letGo);
    ~IfParked();
    IfParked(const IfParked&) = delete;
    IfParked& operator=(const IfParked&) = delete;

private:
    std::function<void()> letGo_;
};

}  // namespace DisplayLoss
