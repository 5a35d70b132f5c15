/*
 * Turns a key combination grabbed from the session into an `onFire` call on the main queue.
 * install() makes the tap and gives it to the shared event-tap thread, setCombo() moves a live
 * grab to other keys, and the destructor takes the tap off again. `combo_` and `tap_` are copied
 * or swapped under `lock_`, and the calls into the event-tap thread follow after its release.
 */
#include "reading/Hotkey.h"

#include "core/ShortcutCapture.h"
#include "platform/atspi/Accessibility.h"
#include "platform/queues/MainQueue.h"
#include "platform/atspi/EventTapTrust.h"

Hotkey::Hotkey() : combo_(KeyCombo::defaultRead()), self_(std::make_shared<Hotkey*>(this)) {}

Hotkey::~Hotkey() {
    std::shared_ptr<EventTap> tap;
    {
        std::lock_guard<std::mutex> guard(lock_);
        tap.swap(tap_);
    }
    if (tap) sharedEventTapThread().remove(tap);
}

KeyCombo Hotkey::combo() const {
    std::lock_guard<std::mutex> guard(lock_);
    return combo_;
}

void Hotkey::setCombo(const KeyCombo& combo) {
    std::shared_ptr<EventTap> tap;
    {
        std::lock_guard<std::mutex> guard(lock_);
        combo_ = combo;
        tap = tap_;
    }
    // Outside the lock: the event-tap thread takes it in the callback.
    if (tap && tap->isValid())
        sharedEventTapThread().regrab(tap, combo.keyCode, KeyCombo::flagsFromMods(combo.mods));
}

bool Hotkey::isActive() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tap_ && tap_->isValid();
}

bool Hotkey::install() {
    std::shared_ptr<EventTap> stale;
    KeyCombo combo;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A valid tap answers before trust is asked, so calling this again while the grab stands
        // changes nothing.
        if (tap_ && tap_->isValid()) return true;
        stale = tap_;
        combo = combo_;
    }
    if (!Accessibility::isProcessTrusted()) return false;
    auto& thread = sharedEventTapThread();
    if (stale) {
        thread.remove(stale);
        std::lock_guard<std::mutex> guard(lock_);
        // The lock was free during remove(), so `tap_` is cleared only if it still holds the tap
        // that was taken off.
        if (tap_ == stale) tap_.reset();
    }
    auto tap = thread.createKeyGrab(combo.keyCode, KeyCombo::flagsFromMods(combo.mods),
                                    [this](const KeyEvent& event) { return handleKeyDown(event); });
    if (!tap) return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        tap_ = tap;
    }
    thread.add(tap);
    tap->setEnabled(true);
    return true;
}

bool Hotkey::handleKeyDown(const KeyEvent& event) {
    // Asked before the combination is compared: pressing the current shortcut into a recorder
    // records it and does not start a reading.
    if (ShortcutCapture::isRecording()) {
        MainQueue::async([copy = event] { ShortcutCapture::deliver(copy); });
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!combo_.matches(event.keyCode, event.flags)) return false;
    }
    // The reading posts a copy when the selection cannot be read: it must
    // not find the shortcut's modifiers still down and press them again.
    EventTapThread::afterKeyboardIsFree([weak = std::weak_ptr<Hotkey*>(self_)] {
        MainQueue::async([weak] {
            if (auto self = weak.lock(); self && (*self)->onFire) (*self)->onFire();
        });
    });
    return true;
}
