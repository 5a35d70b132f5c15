/*
 * Pins a window to every desktop while it is shown, then gives it the behaviour its `settled`
 * callback names. show() stores one pin per window under a fresh generation number; the main
 * queue, the grace timer and a desktop change each try release(), and the first one allowed to
 * wins.
 */
#include "reading/panel/SpacePlacement.h"

#include <map>

#include "platform/desktop/DesktopWatch.h"
#include "platform/queues/MainQueue.h"
#include "platform/x11/FloatingWindow.h"

namespace SpacePlacement {

namespace {
const char* const kBehaviorProperty = "quorline.collectionBehavior";

struct Pin {
    int generation = 0;
    QPointer<QWidget> window;
    std::function<int()> settled;
    bool observing = false;
};

std::map<const QWidget*, Pin>& pins() {
    // Allocated once and never freed, so no destructor runs on it at exit.
    static auto* p = new std::map<const QWidget*, Pin>();
    return *p;
}
int generationCounter = 0;

void ensureWatching() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    DesktopWatch::onCurrentDesktopChange([] { spaceChanged(); });
}

void dropGone() {
    for (auto it = pins().begin(); it != pins().end();) it = it->second.window ? std::next(it) : pins().erase(it);
}

void release(const QWidget* key, int generation, bool activating, bool spaceChangedNow, bool graceOver) {
    auto it = pins().find(key);
    // A later show() of the same window has replaced the pin under a new generation, so releases
    // queued by the earlier show do nothing.
    if (it == pins().end() || it->second.generation != generation) return;
    if (!it->second.window) {
        pins().erase(it);
        return;
    }
    if (!mayRelease(activating, spaceChangedNow, graceOver)) return;
    // Taken out of the map before `settled` runs, so the callback finds the pin already gone.
    Pin pin = std::move(it->second);
    pins().erase(it);
    setBehavior(pin.window, pin.settled());
}
}  // namespace

int behavior(const QWidget* window) { return window->property(kBehaviorProperty).toInt(); }

void setBehavior(QWidget* window, int value) {
    window->setProperty(kBehaviorProperty, value);
    if (window->isVisible()) FloatingWindow::setOnEveryDesktop(window, (value & canJoinAllSpaces) != 0);
}

void show(QWidget* window, bool activating, std::function<int()> settled, const std::function<void()>& present) {
    dropGone();
    const auto existing = pins().find(window);
    const int current = behavior(window);
    if (!settled) {
        // While a pin is held the window's property reads as the pinned value, not its normal one.
        // The earlier callback is carried over, or a second show would settle on the pin itself
        // and keep the window on every desktop.
        if (existing != pins().end()) settled = existing->second.settled;
        else settled = [current] { return current; };
    }
    const int generation = ++generationCounter;
    window->setProperty(kBehaviorProperty, canJoinAllSpaces | fullScreenAuxiliary);
    present();
    if (window->isVisible()) FloatingWindow::setOnEveryDesktop(window, true);
    if (activating) {
        window->activateWindow();
        ensureWatching();
    }
    pins()[window] = Pin{generation, window, std::move(settled), activating};
    if (activating)
        MainQueue::after(activationGrace, [window, generation] { release(window, generation, true, false, true); });
    // For an activating show mayRelease() refuses this call, so the pin waits for the grace time
    // or a desktop change; otherwise it ends here.
    MainQueue::async([window, generation, activating] { release(window, generation, activating, false, false); });
}

int pinnedCount() { return int(pins().size()); }

void spaceChanged() {
    // Collected first, because release() erases from the map and would break a loop over it.
    std::vector<std::pair<const QWidget*, int>> observing;
    for (const auto& [key, pin] : pins())
        if (pin.observing) observing.emplace_back(key, pin.generation);
    for (const auto& [key, generation] : observing) release(key, generation, true, true, false);
}

}  // namespace SpacePlacement
