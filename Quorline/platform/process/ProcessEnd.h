#pragma once
// The end of a program's main, while its application object still exists.
namespace ProcessEnd {
// Background tasks still running get a few seconds to end, so that static
// destruction never runs underneath one. When one is still at work after
// that, the process ends here at once with `status` (clean-ups that must run
// register with at_quick_exit); otherwise it returns.
void settle(int status);
}  // namespace ProcessEnd
