// The interface driver's view of the application: state lines and hooks,
// each holding the delegate weakly.
#include "dictation/DictationController.h"
#include "platform/atspi/Accessibility.h"
#include "reading/panel/OverlayPanel.h"
#include "shell/app/AppDelegate.h"
#include "shell/app/DriverHooks.h"
#include "synthesis/Supervisor.h"

namespace {
// Created on first use and never destroyed, so setStarter() may be called at any point of
// start-up.
DriverHooks::Starter& starter() {
    static auto* s = new DriverHooks::Starter();
    return *s;
}
QString flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

// The switch has no default, so a compiler can warn when a status is added without a name; the
// last return covers a value outside the enumeration.
QString DriverHooks::statusName(MicrophoneAccess::Status status) {
    switch (status) {
    case MicrophoneAccess::Status::NotDetermined: return QStringLiteral("notDetermined");
    case MicrophoneAccess::Status::Restricted: return QStringLiteral("restricted");
    case MicrophoneAccess::Status::Denied: return QStringLiteral("denied");
    case MicrophoneAccess::Status::Authorized: return QStringLiteral("authorized");
    }
    return QStringLiteral("unknown");
}

void DriverHooks::setStarter(Starter s) { starter() = std::move(s); }

// Calling an empty std::function throws, hence the test.
void DriverHooks::start(const DriverHooks& hooks) {
    if (starter()) starter()(hooks);
}

// The starter may copy the hooks and keep them longer than the delegate lives. Each hook therefore
// locks the weak pointer for the length of its own call and has an answer for when the delegate is
// gone: the default shortcut, no lines, or no action.
void AppDelegate::startDriver() {
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    DriverHooks hooks;
    hooks.readShortcut = [weak] {
        const auto self = weak.lock();
        return self ? self->prefs_.readShortcut : KeyCombo::defaultRead();
    };
    hooks.voiceKey = [weak] {
        const auto self = weak.lock();
        return self ? self->prefs_.voiceKey : KeyCombo::defaultVoice();
    };
    hooks.useAudio = [weak](const std::optional<QString>& file) {
        if (const auto self = weak.lock(); self && self->dictation_) self->dictation_->setSimulatedAudio(file);
    };
    // With no delegate or no dictation controller the answer is true, so a caller polling for
    // delivery does not wait for a take that cannot come.
    hooks.audioDelivered = [weak] {
        const auto self = weak.lock();
        return !self || !self->dictation_ || self->dictation_->simulatedAudioDelivered();
    };
    hooks.appState = [weak]() -> QStringList {
        const auto self = weak.lock();
        if (!self) return {};
        const Prefs& p = self->prefs_;
        const OverlayPanel* panel = self->panel_.get();
        // Both open lines need a visible panel, so a hidden one reports false for each whatever
        // its mode. The test also guards the mode() calls below from a null panel.
        const bool shown = panel && panel->isVisible();
        return {
            "launched=" + flag(self->launched_),
            "prefs.acceptedTerms=" +
                (p.acceptedTermsVersion.isEmpty() ? QStringLiteral("none") : p.acceptedTermsVersion),
            "prefs.languagesConfirmed=" + flag(p.languagesConfirmed),
            "prefs.triedRead=" + flag(p.triedRead),
            "prefs.triedDictation=" + flag(p.triedDictation),
            "prefs.onboardingDone=" + flag(p.onboardingDone),
            "accessibility.trusted=" + flag(Accessibility::isProcessTrusted()),
            "microphone.status=" + DriverHooks::statusName(MicrophoneAccess::status()),
            "engine.installed=" + flag(Supervisor::shared().isInstalled()),
            "reader.open=" + flag(shown && panel->mode() == OverlayPanel::Mode::reading),
            "home.open=" + flag(shown && panel->mode() == OverlayPanel::Mode::home),
        };
    };
    DriverHooks::start(hooks);
}
