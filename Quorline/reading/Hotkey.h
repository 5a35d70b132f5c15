#pragma once
// The read shortcut (Option-Shift-R unless the user chose another): taken
// from the whole session by a key grab on the event-tap thread, so the
// application in front never sees its key-down, and reported through
// `onFire` on the main queue. One per application, kept for the process's
// life by the application shell, which installs it once the process is
// trusted (and again when trust returns).
//
// Threads: everything but `handleKeyDown` runs on the main thread;
// `handleKeyDown` is the grab's callback on the event-tap thread and reads
// the combination under `lock_`.
#include <functional>
#include <memory>
#include <mutex>

#include "core/KeyCombo.h"
#include "platform/x11/EventTap.h"

class Hotkey {
public:
    Hotkey();
    // Releases the grab.
    ~Hotkey();
    Hotkey(const Hotkey&) = delete;
    Hotkey& operator=(const Hotkey&) = delete;

    // Called on the main queue for every matching key-down (auto-repeats
    // of a held combination fire again). Set before install().
    std::function<void()> onFire;

    KeyCombo combo() const;
    // Takes effect for the next key-down; the grab moves to the new
    // combination without a new tap. When another client holds the new
    // combination the grab stays on the old keys (and `combo` is the new one,
    // which never fires until install() succeeds for it).
    void setCombo(const KeyCombo& combo);

    // A tap exists and is still valid (not dropped).
    bool isActive() const;
    // True when a valid tap is in place afterwards: false without trust, or
    // when the combination cannot be grabbed (another client holds it).
    bool install();

    // The grab's callback (event-tap thread): true swallows the key-down.
    // While a shortcut recorder records, every key-down it sees goes to the
    // recorder (on the main queue) and is swallowed.
    bool handleKeyDown(const KeyEvent& event);

private:
    mutable std::mutex lock_;  // guards tap_ and combo_
    std::shared_ptr<EventTap> tap_;
    KeyCombo combo_;
    // Main-queue work holds this weakly: a Hotkey that is gone fires nothing.
    std::shared_ptr<Hotkey*> self_;
};
