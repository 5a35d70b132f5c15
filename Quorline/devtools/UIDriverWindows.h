#pragma once
// The windows and controls the interface driver knows: the named first-run
// windows on screen, front to back, and the clickable controls of a window
// with their labels. Main thread.
#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace UIDriverWindows {

struct Window {
    QWidget* widget = nullptr;
    QString name;  // "terms", "welcome", "helper", or empty for any other
};
// The application's visible, not minimised top-level windows, front to back
// as the window manager stacks them (windows it does not list come last).
std::vector<Window> onScreen();
// The first named window that is not the helper card, none without one.
std::optional<Window> front(const std::vector<Window>& windows);
// The first window of that name; "front" as above.
std::optional<Window> named(const std::vector<Window>& windows, const QString& name);

struct Control {
    QWidget* view = nullptr;
    QString label;
    bool enabled = true;  // a button's enabled state, a choice tile's being active
};
// Buttons with a label (their text, else their accessible name) and choice
// tiles, depth first, a view before its children; hidden views give nothing.
std::vector<Control> controls(QWidget* window);
// Clicks the control without input events: a button's click, a tile's onClick.
void perform(const Control& control);

}  // namespace UIDriverWindows
