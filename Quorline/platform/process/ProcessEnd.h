#pragma once
// The end of a program's main, while its application object still exists.
namespace ProcessEnd {
// First thing in main: the crypto library keeps its state to the very end of
// the process, so a worker still signing a request while exit() runs (the
// display gone, say) does not find it torn down by the library's own exit
// handler. The system takes the memory back.
void keepCryptoThroughExit();

// Background tasks still running get a few seconds to end, so that static
// destruction never runs underneath one. When one is still at work after
// that, the process ends here at once with `status` (clean-ups that must run
// register with at_quick_exit); otherwise it returns.
void settle(int status);

// The display went away and the window system's library is ending the
// process (with exit(), from inside the event loop): the toolkit's statics
// are partly gone, so the end that still runs must not touch a window (no
// animation, no showing or hiding). Any thread.
void displayLost();
bool isDisplayLost();
// Waits up to `seconds` for displayLost() (the end under way); false when it
// did not come in that time. Any thread.
bool waitForDisplayLost(double seconds);
}  // namespace ProcessEnd
