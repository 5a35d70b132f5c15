#pragma once
// Tracks whether Accessibility trust is missing. Re-reads it on demand and
// whenever the event-tap thread reports that the system dropped our taps,
// and tells its owner after every re-reading. Main thread only.
#include <functional>
#include <memory>

#include "platform/queues/NotificationCenter.h"

class AccessibilityAlert {
public:
    // Reads `trusted` once now (without calling `onChange`) and observes
    // `eventTapsDropped` on `center`, which must outlive the alert.
    AccessibilityAlert(std::function<bool()> trusted, NotificationCenter& center, std::function<void()> onChange);
    // The system's trust check on the shared centre.
    explicit AccessibilityAlert(std::function<void()> onChange);
    ~AccessibilityAlert();
    AccessibilityAlert(const AccessibilityAlert&) = delete;
    AccessibilityAlert& operator=(const AccessibilityAlert&) = delete;

    void refresh();
    bool missing() const { return missing_; }

private:
    std::function<bool()> trusted_;
    std::function<void()> onChange_;
    NotificationCenter& center_;
    NotificationCenter::Token observer_;
    std::shared_ptr<AccessibilityAlert*> self_;
    bool missing_ = false;
};
