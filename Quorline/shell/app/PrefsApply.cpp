// apply(): the one path by which a changed copy of the settings is saved and
// reaches the running parts, and applyVoice() for a voice choice.
#include <algorithm>

#include "core/L10n.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "dictation/DictationController.h"
#include "platform/queues/MainQueue.h"
#include "platform/text/LocaleNames.h"
#include "platform/x11/FloatingWindow.h"
#include "reading/Hotkey.h"
#include "reading/Reader.h"
#include "reading/VoicePlanning.h"
#include "shell/app/AppDelegate.h"
#include "synthesis/EngineSettings.h"
#include "synthesis/VoiceCatalog.h"
#include "windows/settings/SettingsWindow.h"

// Saving comes first, so a refused change leaves `prefs_` and the running parts as they were.
// After that the new settings are compared with the old, and mostly only the parts concerned are
// touched. `push` decides whether a change of voice, speed or pronunciations is also sent to the
// engine.
void AppDelegate::apply(const Prefs& next, bool push) {
    if (!PrefsStore::save(next)) {
        // Refused as too large to read back: the change is undone. The
        // window is still inside the edit's handler, so it is refreshed after.
        MainQueue::async(weakly([](AppDelegate& self) {
            if (self.settings_) self.settings_->refresh(self.prefs_);
        }));
        return;
    }
    // Copied before the overwrite, because the tests below need both versions.
    const Prefs old = prefs_;
    prefs_ = next;
    VoicePlanning::oneVoiceForMixes.store(next.oneVoiceForMixes);
    if (next.speed != old.speed) {
        if (reader_) reader_->setSpeed(next.speed);
        if (panel_) panel_->selectSpeed(next.speed);
    }
    // The reader may already have this voice, so its own value is checked too and it is not set a
    // second time. The languages below are handled the same way.
    if (next.voice != old.voice && reader_ && reader_->voice() != next.voice) reader_->setVoice(next.voice);
    const bool languagesChanged = next.languages != old.languages;
    if (languagesChanged && reader_ && reader_->languages() != next.languages) reader_->setLanguages(next.languages);
    if (next.voice != old.voice || languagesChanged) syncVoicePickers();
    if (languagesChanged) refreshWelcome();
    // Compared with the language in use, not with the old settings, so a difference that arose
    // elsewhere is caught too.
    if (next.displayLanguage() != L10n::language()) {
        L10n::use(next.displayLanguage());
        L10n::rememberForSystem(next.displayLanguage());
    }
    if (next.appearance != old.appearance) applyAppearance(next.appearance);
    if (panel_) {
        if (next.panelOpacity != old.panelOpacity) panel_->setWindowOpacity(next.panelOpacity);
        if (next.highlightColor != old.highlightColor)
            panel_->setReadingHighlight(ReadingHighlight::resolve(next.highlightColor));
        if (next.showInDock != old.showInDock) FloatingWindow::setInTaskbar(panel_.get(), next.showInDock);
    }
    if (next.dictationEnabled != old.dictationEnabled) {
        if (next.dictationEnabled) dictation_->arm();
        else dictation_->disarm();
    }
    // Turning the halo off has to reach one that may be showing, so that direction is checked by
    // itself.
    if (next.workingIndicator != old.workingIndicator || (old.halo && !next.halo)) updateHalo();
    if (!(next.readShortcut == old.readShortcut)) {
        hotkey_->setCombo(next.readShortcut);
        Log::write("hotkey: read shortcut now " + next.readShortcut.displayLabel());
    }
    if (languagesChanged || next.oneVoiceForMixes != old.oneVoiceForMixes) prefetchSupertonicIfNeeded();
    if (languagesChanged) {
        // Puts the end of the pause in the past before the prefetch is asked for, so a pause set
        // under the old languages no longer counts.
        kokoroVoicePrefetchPausedUntil_ = QDateTime::fromMSecsSinceEpoch(0);
        prefetchKokoroVoicesIfNeeded();
    }
    if (push && (next.voice != old.voice || next.speed != old.speed || next.pronunciations() != old.pronunciations()))
        EngineSettings::push(next);
    // An open Settings window shows a change made anywhere else at once.
    if (settings_ && settings_->isVisible() && !settingsEditing_ && !(next == old)) settings_->refresh(prefs_);
}

// An unknown id changes nothing. Otherwise the voice is put into a copy of the settings: into the
// entry with its exact language code, else over the first entry sharing the first two letters,
// else at the end. With only en-US listed, a en-GB voice replaces that entry, while a fr-FR voice
// is added after it. The copy then goes through apply() like any other change.
void AppDelegate::applyVoice(const QString& id) {
    const auto found = VoiceCatalog::shared().lookup(id);
    if (!found) return;
    Prefs copy = prefs_;
    const LanguagePref chosen{found->code, found->voice.provider, id};
    auto& list = copy.languages;
    // The exact code is tried first, so with en-US and en-GB both listed, a en-GB voice updates
    // its own entry and leaves en-US alone.
    auto same = std::find_if(list.begin(), list.end(), [&](const LanguagePref& l) { return l.code == found->code; });
    if (same != list.end()) {
        same->provider = found->voice.provider;
        same->voice = id;
    } else {
        auto near = std::find_if(list.begin(), list.end(),
                                 [&](const LanguagePref& l) { return l.code.left(2) == found->code.left(2); });
        std::optional<QString> replaced;
        if (near != list.end()) {
            // Must be read before the entry is overwritten on the next line, or the message would
            // name the new language twice.
            replaced = near->code;
            *near = chosen;
        } else {
            // Added at the end, so the first language, which Home and the status menu follow,
            // stays the same.
            list.push_back(chosen);
        }
        // A voice of another variety replaces the user's language: say so
        // where the voice was picked.
        if (replaced && panel_) {
            // A language without a name in this locale is shown by its code.
            const QString locale = L10n::language().rawValue();
            panel_->setStatus(L("%@ took the place of %@ in your languages: it is this voice's language.",
                                LocaleNames::localeName(found->code, locale).value_or(found->code),
                                LocaleNames::localeName(*replaced, locale).value_or(*replaced)));
        }
    }
    // The single `voice` setting follows the first language, and only when its provider is kokoro.
    // A voice picked for a later language leaves the first entry's voice in place here.
    if (!list.empty() && list.front().provider == Provider::kokoro) copy.voice = list.front().voice;
    apply(copy, true);
}
