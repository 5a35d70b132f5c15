/*
 * Keeps the last answer of a trust check and asks again on refresh() or when dropped event taps
 * are reported, calling the owner back each time whether or not the answer changed.
 */
#include "shell/AccessibilityAlert.h"

#include "platform/atspi/Accessibility.h"
#include "platform/x11/EventTapThread.h"

AccessibilityAlert::AccessibilityAlert(std::function<bool()> trusted, NotificationCenter& center,
                                       std::function<void()> onChange)
    : trusted_(std::move(trusted)),
      onChange_(std::move(onChange)),
      center_(center),
      self_(std::make_shared<AccessibilityAlert*>(this)) {
    missing_ = !trusted_();
    // The observer gets a weak reference to a cell holding `this`, not `this` itself, so a
    // notification that arrives after destruction finds nothing to refresh.
    std::weak_ptr<AccessibilityAlert*> weak = self_;
    observer_ = center_.addObserver(eventTapsDropped(), [weak](const Notification&) {
        if (auto alive = weak.lock()) (*alive)->refresh();
    });
}

AccessibilityAlert::AccessibilityAlert(std::function<void()> onChange)
    : AccessibilityAlert([] { return Accessibility::isProcessTrusted(); }, NotificationCenter::shared(),
                         std::move(onChange)) {}

AccessibilityAlert::~AccessibilityAlert() {
    // Dropped first, so a callback that still arrives during removal can no longer lock it.
    self_.reset();
    center_.removeObserver(observer_);
}

void AccessibilityAlert::refresh() {
    missing_ = !trusted_();
    if (onChange_) onChange_();
}
