// The reading panel's closures, its rebuild and frames, and the voice
// pickers it and Home show.
#include "connect-sessions/ConnectRouter.h"
#include "core/Constants.h"
#include "core/HardWraps.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "core/MDStyle.h"
#include "core/PrefsStore.h"
#include "platform/desktop/Appearance.h"
#include "platform/queues/MainQueue.h"
#include "platform/x11/FloatingWindow.h"
#include "reading/Reader.h"
#include "reading/VoicePlanning.h"
#include "reading/picker/VoicePickerButton.h"
#include "shell/StatusMenu.h"
#include "shell/app/AppDelegate.h"
#include "shell/app/LanguageLists.h"
#include "shell/app/PanelFrames.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceOrdering.h"
#include "widgets/PaperPalette.h"

// Assigning `panel_` destroys any earlier panel, so whatever is still wanted from it must be read
// beforehand, as rebuildPanel() does. Opacity, highlight colour, appearance and frame are not set
// here.
void AppDelegate::buildPanel() {
    panel_ = std::make_unique<OverlayPanel>();
    OverlayPanel& p = *panel_;
    // "Show in Dock": the panel, Home's window, has a taskbar entry.
    FloatingWindow::setInTaskbar(&p, prefs_.showInDock);
    // Play, previous and next run this before they touch the reader.
    const auto preempt = [] { ConnectRouter::shared()->preemptByQuorline(); };
    p.onPlayToggle = [preempt, weak = weak_from_this()] {
        preempt();
        if (auto self = weak.lock(); self && self->reader_) self->reader_->togglePause();
    };
    p.onPrev = [preempt, weak = weak_from_this()] {
        preempt();
        if (auto self = weak.lock()) self->jumpBy(-1);
    };
    p.onNext = [preempt, weak = weak_from_this()] {
        preempt();
        if (auto self = weak.lock()) self->jumpBy(1);
    };
    p.onSpeed = weakly([](AppDelegate& self, double speed) { self.saveSpeed(speed); });
    p.onVoice = weakly([](AppDelegate& self, const QString& id) { self.applyVoice(id); });
    p.onReadAs = weakly([](AppDelegate& self, const std::optional<QString>& code) {
        // The choice is stored together with the text it was made for. Without a code, or with no
        // text read yet, there is nothing to tie it to and the choice is cleared.
        if (code && self.lastRaw_) self.readAs_ = std::make_pair(*self.lastRaw_, *code);
        else self.readAs_.reset();
        Log::write(QStringLiteral("reading: read as ") + code.value_or(QStringLiteral("Auto")) +
                   QStringLiteral(", chosen in the panel"));
        if (self.reader_)
            self.reader_->setReadAs(self.readAs_ ? std::optional<QString>(self.readAs_->second) : std::nullopt);
        // Comes last because it works from `readAs_`, and it may drop the choice again if its
        // language is no longer among the user's.
        self.syncVoicePickers();
    });
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    p.voicePicker()->declared = [weak] {
        auto self = weak.lock();
        return self ? languageCodes(self->prefs_.languages) : QStringList();
    };
    p.voicePicker()->currentVoices = [weak] {
        auto self = weak.lock();
        return self ? languageVoices(self->prefs_.languages) : QStringList();
    };
    p.onSettings = weakly([](AppDelegate& self) { self.showSettings(); });
    p.onFrameChange = weakly([](AppDelegate& self, const QRectF& frame) {
        if (self.panel_) self.recordFrame(self.panel_->mode(), frame);
    });
    // The mode comes with the frame here, whereas the closure above files the frame under the
    // panel's current mode.
    p.onModeFrameChange =
        weakly([](AppDelegate& self, OverlayPanel::Mode mode, const QRectF& frame) { self.recordFrame(mode, frame); });
    p.onHome = weakly([](AppDelegate& self) {
        self.stopReading();
        self.showHome();
        if (self.panelNeedsRelocalize_) self.rebuildPanel();
    });
    // Closing stops the reading and turns the panel back to Home. The card is refreshed and fitted
    // only if the panel is still visible after the mode change.
    p.onClose = weakly([](AppDelegate& self) {
        self.stopReading();
        self.panel_->setMode(OverlayPanel::Mode::home, false);
        if (self.panel_->isVisible()) {
            self.refreshHome();
            self.panel_->sizeHomeToFit();
        }
        self.refreshWelcome();
        // The panel is inside its own close handler: rebuild on the next turn.
        if (self.panelNeedsRelocalize_) MainQueue::async(self.weakly([](AppDelegate& s) { s.rebuildPanel(); }));
    });
    p.savedFrame = [weak](OverlayPanel::Mode mode) -> std::optional<QRectF> {
        auto self = weak.lock();
        return self ? self->savedFrame(mode) : std::nullopt;
    };
    // Needs `panel_`, which is assigned at the top.
    wireHome();
    p.onTextSize = weakly([](AppDelegate& self, double delta) {
        // At 2.0 a further step up is clamped back to 2.0, equals the stored value and returns
        // below without a save or a new parse.
        const double scale = std::clamp(self.prefs_.textScale + delta, 0.7, 2.0);
        if (scale == self.prefs_.textScale) return;
        self.prefs_.textScale = scale;
        PrefsStore::save(self.prefs_);
        // Set before the text is parsed again, so that the new content is made at the new scale.
        MDStyle::scale = scale;
        if (self.lastRaw_) {
            // The same text in the new sizes: its offsets, and so the reading
            // position and the highlight, do not change.
            self.content_ = Markdown::parse(HardWraps::flowed(*self.lastRaw_), self.prefs_.renderMarkdown);
            self.panel_->restyleContent(self.content_->display);
        }
    });
    // Set before the toggle handler is attached, so restoring the setting cannot come back as a
    // user's change and be saved.
    p.setFollowing(prefs_.followAlong);
    p.onFollowToggle = weakly([](AppDelegate& self, bool on) {
        self.prefs_.followAlong = on;
        PrefsStore::save(self.prefs_);
    });
    // A click gives a position in the displayed text, while the reader seeks in the spoken text. A
    // position with no spoken counterpart is ignored, and the preempt call waits until the seek is
    // certain to happen.
    p.onSeekChar = weakly([](AppDelegate& self, int displayIndex) {
        if (!self.content_) return;
        const auto spoken = self.content_->spokenIndex(displayIndex);
        if (!spoken || !self.reader_) return;
        ConnectRouter::shared()->preemptByQuorline();
        self.reader_->seek(*spoken);
    });
    p.voicePicker()->select(prefs_.voice);
    p.selectSpeed(prefs_.speed);
}

void AppDelegate::jumpBy(int delta) {
    if (reader_) reader_->skip(delta);
}

// Replaces the panel by a new one with the same mode, frame and visibility. Without a panel it
// only builds one. What buildPanel() leaves unset is put back from the settings here.
void AppDelegate::rebuildPanel() {
    panelNeedsRelocalize_ = false;
    if (!panel_) return buildPanel();
    // Read now, because buildPanel() destroys the panel these come from.
    const bool wasVisible = panel_->isVisible();
    const QRectF frame = panel_->frame();
    const OverlayPanel::Mode mode = panel_->mode();
    panel_->hide();
    buildPanel();
    panel_->setWindowOpacity(prefs_.panelOpacity);
    panel_->setReadingHighlight(ReadingHighlight::resolve(prefs_.highlightColor));
    panel_->setAppearance(prefs_.appearance);
    // A new panel starts in reading mode: it takes the reader's own frame, so
    // that leaving it for Home reports that frame, not Home's card.
    if (mode == OverlayPanel::Mode::reading) {
        panel_->setFrame(frame);
    } else {
        if (const auto reading = savedFrame(OverlayPanel::Mode::reading)) panel_->setFrame(*reading);
        panel_->setMode(mode, false);
        panel_->setFrame(frame);
    }
    // The new card and pickers start without their contents. They are filled before Home is
    // measured, and the panel is shown last.
    refreshHome();
    syncVoicePickers();
    if (mode == OverlayPanel::Mode::home) panel_->sizeHomeToFit();
    if (wasVisible) panel_->showOnActiveSpace(true, false);
}

void AppDelegate::applyAppearance(const QString& name) {
    // The chosen appearance is every window's, not the panel's alone; its
    // palette reaches the toolkit's own controls and pop-ups too.
    std::optional<bool> dark;
    // Any other name leaves `dark` empty, which asks for neither appearance.
    if (name == QLatin1String("light")) dark = false;
    else if (name == QLatin1String("dark")) dark = true;
    Appearance::setApplicationAppearance(dark);
    PaperPalette::followApplication();
    if (panel_) panel_->setAppearance(name);
}

// Reading has its own stored frame and every other mode shares Home's; savedFrame() makes the same
// choice, and the two must stay in step.
void AppDelegate::recordFrame(OverlayPanel::Mode mode, const QRectF& frame) {
    (mode == OverlayPanel::Mode::reading ? prefs_.panelFrame : prefs_.homeFrame) = PanelFrames::text(frame);
    PrefsStore::save(prefs_);
}

// The screens are looked up on each call, so a frame kept from a monitor that has since been
// unplugged gives none.
std::optional<QRectF> AppDelegate::savedFrame(OverlayPanel::Mode mode) const {
    return PanelFrames::usable(mode == OverlayPanel::Mode::reading ? prefs_.panelFrame : prefs_.homeFrame,
                               PanelFrames::screens());
}

// Works out two languages for the current text: `detected` leaves the user's choice out and goes
// to the read-as control, `shown` honours it and decides the panel's voice. If the text is found
// to be French and the user chose English, the control still gets French as detected while the
// picker shows the English voice.
void AppDelegate::syncVoicePickers() {
    if (prefs_.languages.empty() || !panel_) return;
    const LanguagePref& first = prefs_.languages.front();
    // A choice whose language has been removed from the settings is dropped before anything below
    // uses it.
    if (readAs_) {
        const QStringList known = languageCodes(prefs_.languages);
        if (!known.contains(readAs_->second)) readAs_.reset();
    }
    LanguagePref detected = first, shown = first;
    // With one language or no text there is nothing to detect, and both stay the first language.
    if (prefs_.languages.size() > 1 && content_) {
        detected = VoicePlanning::panelLanguage(content_->spoken, prefs_.languages, std::nullopt).value_or(first);
        shown = VoicePlanning::panelLanguage(content_->spoken, prefs_.languages,
                                             readAs_ ? std::optional<QString>(readAs_->second) : std::nullopt)
                    .value_or(first);
    }
    std::vector<OverlayPanel::ReadAsItem> items;
    for (const ReadAsItem& item : ProviderRegistry::readAsItems(prefs_.languages))
        items.push_back({item.code, item.name, item.speaks});
    panel_->setReadAs(items, ProviderRegistry::shortName(detected.code),
                      readAs_ ? std::optional<QString>(readAs_->second) : std::nullopt);
    // Until the catalogue has something to offer, the voice lists stay as they are; the read-as
    // control above is already up to date.
    if (VoiceCatalog::shared().capabilities().empty()) return;
    const auto options = VoiceCatalog::shared().pickerOptions(first, prefs_.languages.size() == 1);
    // Home and the status menu show the first language's voice, whatever is being read. Only the
    // panel's picker follows the text.
    if (auto* home = qobject_cast<HomeView*>(panel_->homeContent())) home->setVoices(options, first.voice);
    if (statusMenu_) statusMenu_->setVoices(options, first.voice);
    panel_->voicePicker()->setToolTip(L(QStringLiteral("Voice for %@"), ProviderRegistry::shortName(shown.code)));
    panel_->voicePicker()->select(shown.voice);
}
