/*
 * Turns key and click events from the tap into main-thread callbacks. received() copies each event
 * on the tap thread and queues it; handle() then tracks which keys are down, sets aside those
 * belonging to a shortcut recorder, and decides between press, release, cancel and other input.
 * simulate() enters handle() directly. The held flag pairs the callbacks: a press needs it clear
 * and a release needs it set, so once Esc or stop() clears it the key's own release is silent.
 */
#include "dictation/HotkeyMonitor.h"

#include "core/Log.h"
#include "core/ShortcutCapture.h"
#include "platform/atspi/Accessibility.h"
#include "platform/atspi/EventTapTrust.h"
#include "platform/queues/MainQueue.h"
#include "platform/x11/ClientWindows.h"
#include "platform/x11/KeyCodes.h"
#include "platform/x11/SyntheticEventLedger.h"

namespace {
constexpr std::uint16_t kEscape = 53;
}

HotkeyMonitor::HotkeyMonitor()
    : key([] { return KeyCombo::defaultVoice(); }), self_(std::make_shared<HotkeyMonitor*>(this)) {}

HotkeyMonitor::~HotkeyMonitor() { stop(); }

bool HotkeyMonitor::start() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (tap_ && tap_->isValid() && tap_->isEnabled()) return true;
    }
    if (!Accessibility::isProcessTrusted()) return false;
    // A tap that is invalid or disabled is removed before a new one is made, which also forgets
    // the key state gathered through it.
    stop();
    auto tap = sharedEventTapThread().createListener([this](const TapEvent& e) { received(e); });
    if (!tap) {
        Log::write(QStringLiteral("hotkey: event tap creation failed (the accessibility bus is off)"));
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        tap_ = tap;
    }
    sharedEventTapThread().add(tap);
    trustedAtCreation_ = Accessibility::isProcessTrusted();
    Log::write(QStringLiteral("hotkey: event tap active (trusted=%1)")
                   .arg(trustedAtCreation_ ? QStringLiteral("true") : QStringLiteral("false")));
    return true;
}

void HotkeyMonitor::stop() {
    std::shared_ptr<EventTap> tap;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Taken out under the lock but removed after it is released, so the lock is not held
        // during the call into the tap thread's object.
        tap.swap(tap_);
    }
    if (tap) sharedEventTapThread().remove(tap);
    held_ = false;
    recorderKeys_.clear();
    down_.clear();
}

bool HotkeyMonitor::isActive() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tap_ && tap_->isValid() && tap_->isEnabled();
}

void HotkeyMonitor::afterHeardUntilNow(std::function<void(std::uint64_t userActs)> work) {
    // Without a tap the work still runs later through the main queue, never inside this call, so
    // callers see one order of events either way.
    if (!isActive()) return MainQueue::async([work = std::move(work)] { work(0); });
    // The tap's events reach handle() through the main queue, ahead of this.
    sharedEventTapThread().afterHeardUntilNow(std::move(work));
}

void HotkeyMonitor::activateUnlessTheUserActed(unsigned long window, std::uint64_t userActs,
                                               std::function<void(bool given)> done) {
    // Without the tap nothing the user does is heard.
    if (!isActive()) {
        const bool given = ClientWindows::activate(window);
        return MainQueue::async([done = std::move(done), given] { done(given); });
    }
    sharedEventTapThread().activateUnlessTheUserActed(window, userActs, std::move(done));
}

void HotkeyMonitor::simulate(TapEvent::Type type, std::uint16_t keyCode, std::uint64_t flags) {
    bool down = type != TapEvent::Type::keyUp;
    if (type == TapEvent::Type::flagsChanged)
        down = (flags & KeyCodes::modifierFlag(keyCode)) != 0 && !down_.count(keyCode);
    handle(Key{type, keyCode, flags, down, false, false, QDateTime::currentDateTime()});
}

void HotkeyMonitor::received(const TapEvent& event) {
    Key k{event.type,
          event.key.keyCode,
          event.key.flags,
          event.down,
          event.isRepeat,
          event.key.userData == kOwnEventMarker,
          QDateTime::currentDateTime(),
          ShortcutCapture::ownsKeys()};
    // The weak pointer expires with the monitor, so an event still queued at that time is dropped.
    MainQueue::async([weak = std::weak_ptr<HotkeyMonitor*>(self_), k] {
        if (auto self = weak.lock()) (*self)->handle(k);
    });
}

void HotkeyMonitor::handle(const Key& k) {
    eventTime_ = k.at;
    // Clears the event time on every way out of this function, including the early returns.
    struct Reset {
        std::optional<QDateTime>& t;
        ~Reset() { t.reset(); }
    } reset{eventTime_};

    // Recorded ahead of the early returns, so keys that go to the recorder are tracked as well.
    if (k.type != TapEvent::Type::leftMouseDown) {
        if (k.down) down_.insert(k.keyCode);
        else down_.erase(k.keyCode);
    }
    // Skipped while the voice key is held: its release must reach the code below even if a
    // recorder has opened meanwhile, or the take would not end.
    if (!held_ && k.type != TapEvent::Type::leftMouseDown) {
        // A modifier's flag stays while its twin is down: only the key's own
        // press and release say which way it went.
        const bool down = k.down;
        if (k.whileRecording || ShortcutCapture::ownsKeys()) {
            if (down) {
                recorderKeys_.insert(k.keyCode);
            } else {
                recorderKeys_.erase(k.keyCode);
                ShortcutCapture::keyWentUp();
            }
            return;
        }
        // The recorder may have closed with its key still down. That key's repeats and release end
        // here, so a freshly saved voice key does not act until it is pressed anew.
        if (recorderKeys_.count(k.keyCode)) {
            if (!down) recorderKeys_.erase(k.keyCode);
            return;
        }
    }
    if (ShortcutCapture::isRecording() && !held_) return;
    if (k.type == TapEvent::Type::leftMouseDown) {
        if (onInput) onInput();
        if (onClick) onClick();
        return;
    }
    const KeyCombo voice = key ? key() : KeyCombo::defaultVoice();
    const bool takeActive = isTakeActive && isTakeActive();
    if (k.type == TapEvent::Type::keyDown) {
        const bool cancels = k.keyCode == kEscape && (held_ || takeActive);
        if (!k.isOurs && k.keyCode != voice.keyCode) {
            if (onInput) onInput();
            // An Esc that cancels the take is meant for it alone, not for the
            // takes still settling.
            if (onUserKey && !cancels) onUserKey(k.keyCode);
        }
        if (cancels) {
            Log::write(QStringLiteral("hotkey: cancelled with Esc"));
            // The key still reads as held while the cancel runs: an Esc with
            // it held is a window manager's chord too.
            if (onCancel) onCancel();
            // The voice key may still be down here; its later release then finds nothing held and
            // does not call onRelease.
            held_ = false;
            return;
        }
        if (k.keyCode != voice.keyCode && (held_ || takeActive) && !k.isOurs && onForeignKey) onForeignKey();
    }
    if (k.keyCode != voice.keyCode) return;
    switch (k.type) {
    case TapEvent::Type::keyDown:
        // The repeat test matters after an Esc cancel: held_ is false while the key may still be
        // down, and its next auto-repeat would otherwise count as a new press.
        if (!voice.isModifier() && !k.isRepeat && !held_) {
            held_ = true;
            if (onPress) onPress();
        }
        break;
    case TapEvent::Type::keyUp:
        if (!voice.isModifier() && held_) {
            held_ = false;
            if (onRelease) onRelease();
        }
        break;
    case TapEvent::Type::flagsChanged:
        // Our own synthetic modifier presses (the paste's Control) are no
        // change of the user's keys. The take ends when this key goes up,
        // whatever else of its modifier is held.
        if (voice.isModifier() && !k.isOurs) transition(k.down);
        break;
    case TapEvent::Type::leftMouseDown: break;
    }
}

// Acts on changes only, so a second press report or a release after a cancel does nothing.
void HotkeyMonitor::transition(bool down) {
    if (down && !held_) {
        held_ = true;
        if (onPress) onPress();
    } else if (!down && held_) {
        held_ = false;
        if (onRelease) onRelease();
    }
}
