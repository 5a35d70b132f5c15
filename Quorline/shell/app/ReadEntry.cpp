// Every local read request: the read shortcut, the voice key's read gesture,
// Connect's fallback, a launch text and the replays become one Reader shown
// in the panel. Also the delegate's side of the Connect router.
#include <QApplication>

#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/HotkeyRouter.h"
#include "connect/ConnectStore.h"
#include "connect/Frontmost.h"
#include "core/HardWraps.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "core/MDStyle.h"
#include "core/PrefsStore.h"
#include "core/Splitter.h"
#include "dictation/DictationController.h"
#include "dictation/HistoryStore.h"
#include "dictation/VoiceKeyMachine.h"
#include "platform/desktop/Pasteboard.h"
#include "reading/Reader.h"
#include "reading/Selection.h"
#include "shell/NoticeBubble.h"
#include "shell/ReviewAsk.h"
#include "shell/app/AppDelegate.h"
#include "widgets/BarButton.h"

namespace {
void beep() { QApplication::beep(); }
}  // namespace

void AppDelegate::hotkeyPressed() {
    // A connected client in front may read the press itself; the router
    // alone decides, and falls back to reading the selection here.
    if (ConnectStore::shared()->settings().routeHotkey) {
        HotkeyRouter::shared()->handlePress(Frontmost::current(),
                                            weakly([](AppDelegate& self) { self.readSelection(); }));
        return;
    }
    readSelection();
}

void AppDelegate::readSelection() {
    std::optional<QString> text = Selection::capture();
    if (!text || text->isEmpty()) text = Pasteboard::general().string();
    const QString trimmed = text ? text->trimmed() : QString();
    if (trimmed.isEmpty()) return nothingToRead();
    read(trimmed);
}

void AppDelegate::nothingToRead() {
    beep();
    // The desktop's bell is often silent: say it where the user looks.
    if (!notice_) notice_ = std::make_unique<NoticeBubble>();
    notice_->present(L(QStringLiteral("Nothing to read. Select some text, or copy it, then press %@."),
                       prefs_.readShortcut.displayLabel()));
}

void AppDelegate::readClipboard() {
    const std::optional<QString> text = Pasteboard::general().string();
    if (!text || text->trimmed().isEmpty()) return beep();
    read(*text);
}

void AppDelegate::read(const QString& text, std::optional<double> deferPanel) {
    // A local read always wins over a Connect session.
    ConnectRouter::shared()->preemptByQuorline();
    if (pendingPanelShow_) pendingPanelShow_->cancel();
    pendingPanelShow_.reset();
    std::optional<QDateTime> gestureAt;
    if (voiceReadAt_ && voiceReadAt_->msecsTo(QDateTime::currentDateTimeUtc()) < 100) gestureAt = voiceReadAt_;
    lastRaw_ = text;
    if (readAs_ && readAs_->first != text) readAs_.reset();
    MDStyle::scale = prefs_.textScale;
    // Text wrapped at a width reads and shows as its paragraphs.
    CleanedText cleaned = Markdown::parse(HardWraps::flowed(text), prefs_.renderMarkdown);
    if (cleaned.spoken.trimmed().isEmpty()) return beep();
    content_ = std::move(cleaned);
    HistoryStore::readings().add(text);
    if (!prefs_.triedRead) {
        prefs_.triedRead = true;
        PrefsStore::save(prefs_);
    }
    if (welcome_) MainQueue::async(weakly([](AppDelegate& self) { self.refreshHome(); }));
    if (reader_) {
        // A reading is never played again once another takes its place, and
        // nothing here clears the temporary folder until the next boot.
        reader_->stop();
        reader_->deleteAudio();
    }

    panel_->setMode(OverlayPanel::Mode::reading, panel_->isVisible());
    panel_->setContent(content_->display);
    // The reader takes the keys (Space, Esc, the arrows) without bringing
    // the application forward; the window they came from gets them back.
    if (!deferPanel) panel_->showOnActiveSpace(true, false);
    syncVoicePickers();

    auto reader = Reader::make(Splitter::sentences(content_->spoken), prefs_.voice, prefs_.speed, prefs_.languages,
                               readAs_ ? std::optional<QString>(readAs_->second) : std::nullopt, std::nullopt);
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    const std::weak_ptr<Reader> weakReader = reader;
    reader->onWord = [weak](std::optional<TextRange> range) {
        auto self = weak.lock();
        if (!self || !self->panel_) return;
        self->panel_->highlight(range && self->content_ ? self->content_->displayRange(*range) : std::nullopt);
    };
    reader->onSentence = [weak](std::optional<TextRange> range) {
        auto self = weak.lock();
        if (!self || !self->panel_) return;
        self->panel_->highlightSentence(range && self->content_ ? self->content_->displaySpan(*range) : std::nullopt);
    };
    auto audioLogged = std::make_shared<bool>(false);
    // A panel shown later (the voice key's read) is never shown for a reading
    // that has ended by then: it would take the keys with nothing to read.
    auto ended = std::make_shared<bool>(false);
    reader->onState = [weak, weakReader, gestureAt, audioLogged](bool playing) {
        auto self = weak.lock();
        if (!self) return;
        self->isSpeaking_ = playing;
        self->panel_->setPlaying(playing);
        self->updateHalo();
        if (!playing) return;
        if (gestureAt && !*audioLogged) {
            *audioLogged = true;
            const double seconds = double(gestureAt->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
            Log::write(QStringLiteral("reading: audio started %1 s after the gesture").arg(seconds, 0, 'f', 2));
        }
        const auto current = weakReader.lock();
        if (current && current->usingBuiltInVoice())
            self->panel_->setStatus(L(QStringLiteral("System voice for now. The natural voice is still downloading.")));
        else self->panel_->setStatus(std::nullopt);
        self->panel_->setBusy(std::nullopt);
    };
    reader->onFinish = [weak, ended] {
        *ended = true;
        if (auto self = weak.lock()) {
            self->isSpeaking_ = false;
            self->panel_->setPlaying(false);
            self->panel_->readingEnded();
            self->updateHalo();
        }
        // A reading that reaches its end counts as one success.
        ReviewAsk::shared().noteSuccess();
    };
    reader->onError = [weak, ended](const QString& reported, PlaybackError kind) {
        // The audio system's own words stay in the log (and in what a
        // Connect peer receives); the user reads what to do.
        const QString message =
            kind == PlaybackError::audioUnavailable
                ? L(QStringLiteral("No sound output could be opened, so the reading stopped. Connect a speaker or "
                                   "headphones, or choose an output in the sound settings, and try again."))
                : reported;
        if (auto self = weak.lock()) {
            self->panel_->setWindowTitle(L(QStringLiteral("Quorline — %@"), message));
            // A reading that ended on a failure says why where the user looks.
            if (kind != PlaybackError::skippedLanguage) {
                *ended = true;
                self->isSpeaking_ = false;
                self->panel_->setPlaying(false);
                self->panel_->setBusy(std::nullopt);
                self->panel_->setStatus(message);
                self->updateHalo();
                // Ended as surely as a finished one: the keys go back.
                self->panel_->readingEnded();
                if (!self->notice_) self->notice_ = std::make_unique<NoticeBubble>();
                self->notice_->present(message);
            }
        }
        beep();
    };
    reader_ = reader;
    if (!reader->sentences().empty()) reader->start();
    else if (reader->onFinish) reader->onFinish();

    if (deferPanel) {
        pendingPanelShow_ = MainQueue::after(*deferPanel, [weak, weakReader, ended] {
            auto self = weak.lock();
            auto current = weakReader.lock();
            if (!self || !current || self->reader_ != current) return;
            self->pendingPanelShow_.reset();
            if (*ended) {
                Log::write(QStringLiteral("reading: ended before its panel was due — not shown"));
                return;
            }
            self->panel_->showOnActiveSpace(true, false);
        });
    }
}

void AppDelegate::stopReading() {
    if (pendingPanelShow_) pendingPanelShow_->cancel();
    pendingPanelShow_.reset();
    if (reader_) reader_->stop();
    isSpeaking_ = false;
    if (panel_) panel_->setPlaying(false);
    updateHalo();
}

void AppDelegate::voiceKeyRead() {
    if (reader_ && reader_->isPlaying()) {
        // Dismissing runs the panel's onClose, which stops the reading.
        panel_->dismiss();
        return;
    }
    if (ConnectRouter::shared()->endActiveSession()) return;
    voiceReadAt_ = QDateTime::currentDateTimeUtc();
    const std::optional<QString> recent = HistoryStore::dictations().recentlyInserted();
    if (!recent) return hotkeyPressed();
    Log::write(QStringLiteral("reading: the loop — replaying the last insertion"));
    // With a redo armed a third tap may still follow: the panel waits for it.
    if (dictation_->isRedoArmed()) read(*recent, VoiceKeyMachine::tapWindow + 0.05);
    else read(*recent);
}

void AppDelegate::cancelVoiceKeyRead() {
    if (!voiceReadAt_ || voiceReadAt_->msecsTo(QDateTime::currentDateTimeUtc()) >= 1500) return;
    const QDateTime gesture = *voiceReadAt_;
    voiceReadAt_.reset();
    if (pendingPanelShow_) pendingPanelShow_->cancel();
    pendingPanelShow_.reset();
    Log::write(QStringLiteral("reading: cancelled by a triple-tap"));
    HotkeyRouter::shared()->cancelPress();
    ConnectRouter::shared()->endSession(gesture);
    panel_->dismiss();
}

bool AppDelegate::panelIsReading() const { return reader_ && reader_->isLive(); }

void AppDelegate::stopPanelReading() {
    stopReading();
    if (panel_ && panel_->isVisible() && panel_->mode() == OverlayPanel::Mode::reading) {
        panel_->orderOut();
        panel_->setMode(OverlayPanel::Mode::home, false);
    }
}

void AppDelegate::connectSpeaking(bool speaking) {
    isSpeaking_ = speaking;
    updateHalo();
}

ConnectReadingHost::ReaderPrefs AppDelegate::readerPrefs() const {
    return ReaderPrefs{prefs_.voice, prefs_.speed, prefs_.languages};
}

void AppDelegate::saveSpeed(double speed) {
    Prefs next = prefs_;
    next.speed = speed;
    apply(next, true);
}
