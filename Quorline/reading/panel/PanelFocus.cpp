/*
 * Remembers the window that had the keys before the panel took them, gives them back once, and
 * listens for Esc anywhere while a watch is on. taking() has to run before the panel is activated,
 * as it reads the focus of that moment; handBack() uses up what it stored.
 */
#include "reading/panel/PanelFocus.h"

#include <QWidget>

#include "core/Log.h"
#include "platform/atspi/EventTapTrust.h"
#include "platform/queues/MainQueue.h"
#include "platform/x11/ActiveWindow.h"
#include "platform/x11/ClientWindows.h"
#include "platform/x11/SyntheticEventLedger.h"

namespace {
constexpr std::uint16_t kEscape = 53;
}

PanelFocus::PanelFocus(QWidget* panel) : panel_(panel) {}

PanelFocus::~PanelFocus() { stopWatching(); }

bool PanelFocus::panelHasKeys() const {
    const auto focused = ActiveWindow::focused();
    return focused && *focused == panel_->winId();
}

void PanelFocus::taking() {
    if (panelHasKeys()) return;  // already ours: keep the window they came from
    // Cleared first, so a focus query that finds nothing leaves no stale window to hand back to.
    before_.reset();
    const auto focused = ActiveWindow::focused();
    if (focused && *focused != panel_->winId()) before_ = focused;
}

bool PanelFocus::handBack(bool panelHadKeys) {
    const auto window = before_;
    // Forgotten even when the hand-back is refused below, so a second call returns false.
    before_.reset();
    if (!window || !panelHadKeys) return false;
    Log::write(QStringLiteral("reading: the keys go back to the window they came from"));
    return ClientWindows::activate(*window);
}

void PanelFocus::watchEscape(std::function<void()> onEscape) {
    stopWatching();
    onEscape_ = std::make_shared<std::function<void()>>(std::move(onEscape));
    escapeTap_ = sharedEventTapThread().createListener(
        [weak = std::weak_ptr<std::function<void()>>(onEscape_)](const TapEvent& e) {
            if (e.type != TapEvent::Type::keyDown || e.key.keyCode != kEscape || e.isRepeat ||
                e.key.userData == kOwnEventMarker)
                return;
            MainQueue::async([weak] {
                if (auto call = weak.lock(); call && *call) (*call)();
            });
        });
    if (escapeTap_) sharedEventTapThread().add(escapeTap_);
}

void PanelFocus::stopWatching() {
    onEscape_.reset();
    // Moving the tap out leaves the member null, which makes a repeated stop, or the destructor's,
    // harmless.
    if (auto tap = std::move(escapeTap_)) sharedEventTapThread().remove(tap);
}
