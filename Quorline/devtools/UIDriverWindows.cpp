/*
 * Finds the application's visible windows and the controls in them, for the driver's commands and
 * replies. onScreen() takes a fresh snapshot in stacking order, and front() and named() choose
 * from the snapshot they are given. controls() walks one window's widget tree, and perform()
 * triggers a control directly, without input events.
 */
#include "devtools/UIDriverWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "platform/x11/ClientWindows.h"
#include "shell/AccessibilityHelper.h"
#include "shell/TermsWindow.h"
#include "widgets/ChoiceTile.h"
#include "windows/welcome/WelcomeWindow.h"

namespace UIDriverWindows {

namespace {

// Windows of other kinds get an empty name; they stay in the list, but front() passes over them.
QString nameOf(QWidget* w) {
    if (qobject_cast<TermsWindow*>(w)) return QStringLiteral("terms");
    if (qobject_cast<WelcomeWindow*>(w)) return QStringLiteral("welcome");
    if (w == AccessibilityHelper::shared().window()) return QStringLiteral("helper");
    return {};
}

// Goes depth first, a widget before its children, and a hidden widget drops its whole subtree.
// Child widgets that are windows themselves are left out, as onScreen() lists them separately.
void collect(QWidget* view, std::vector<Control>& out) {
    if (view->isHidden()) return;
    if (auto* tile = qobject_cast<ChoiceTile*>(view)) {
        out.push_back(Control{tile, tile->title(), tile->isActive()});
    } else if (auto* button = qobject_cast<QAbstractButton*>(view)) {
        // A button without text is known by its accessible name; one with neither is not reported.
        const QString label = button->text().isEmpty() ? button->accessibleName() : button->text();
        if (!label.isEmpty()) out.push_back(Control{button, label, button->isEnabled()});
    }
    for (QObject* child : view->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) collect(w, out);
}

}  // namespace

std::vector<Window> onScreen() {
    const std::vector<ClientWindow> stacked = ClientWindows::stacked();
    const auto rank = [&](QWidget* w) {
        const auto id = static_cast<unsigned long>(w->winId());
        for (size_t i = 0; i < stacked.size(); ++i)
            if (stacked[i].window == id) return i;
        // Windows missing from the stack sort last: with three entries the ranks found are 0 to 2,
        // and a missing window gets 3.
        return stacked.size();
    };
    std::vector<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized()) shown.push_back(w);
    std::stable_sort(shown.begin(), shown.end(), [&](QWidget* a, QWidget* b) { return rank(a) < rank(b); });
    std::vector<Window> out;
    for (QWidget* w : shown) out.push_back(Window{w, nameOf(w)});
    return out;
}

// With the helper card on top of the welcome window, this gives the welcome window; the helper is
// reached only through named().
std::optional<Window> front(const std::vector<Window>& windows) {
    for (const Window& w : windows)
        if (!w.name.isEmpty() && w.name != QLatin1String("helper")) return w;
    return std::nullopt;
}

std::optional<Window> named(const std::vector<Window>& windows, const QString& name) {
    if (name == QLatin1String("front")) return front(windows);
    for (const Window& w : windows)
        if (w.name == name) return w;
    return std::nullopt;
}

std::vector<Control> controls(QWidget* window) {
    std::vector<Control> out;
    if (window) collect(window, out);
    return out;
}

// QAbstractButton::click() ignores a disabled button, but a tile's handler runs without a check
// here, so callers test the control's enabled state first.
void perform(const Control& control) {
    if (auto* tile = qobject_cast<ChoiceTile*>(control.view)) {
        if (tile->onClick) tile->onClick();
    } else if (auto* button = qobject_cast<QAbstractButton*>(control.view)) {
        button->click();
    }
}

}  // namespace UIDriverWindows
