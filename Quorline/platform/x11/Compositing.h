#pragma once
// Whether a compositing manager runs on the desktop: without one, a
// translucent window's see-through pixels are painted black, so windows draw
// only opaque shapes then. Main thread only.
#include <QString>
#include <functional>
#include <optional>

namespace Compositing {

// "quorline.compositingChanged", posted (no object) when a compositor starts
// or stops while the application runs (once `watch` was called).
const QString& changed();
// True while a compositor runs (or when forced), and off X11 (offscreen
// renderings keep their alpha).
bool isActive();
// The corner radius a translucent window can draw: `rounded` with a
// compositor, none without one (the outside of the curve would be black).
double cornerRadius(double rounded);
// Checks force an answer; none asks the desktop.
std::optional<bool>& forced();
// Starts watching for a compositor starting or stopping. Idempotent.
void watch();

}  // namespace Compositing
