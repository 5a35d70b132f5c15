// Landing a decoded take: the work-queue half decodes, logs and decides
// where and with which leading space the text goes; the main-queue half
// keeps the take for a redo, writes the history and pastes.
#include "core/L10n.h"
#include "core/Log.h"
#include "dictation/DictationController.h"
#include "dictation/HistoryStore.h"
#include "dictation/LiveSession.h"
#include "dictation/Paster.h"
#include "dictation/TakeSpacing.h"
#include "dictation/TextCharacters.h"
#include "platform/atspi/Accessibility.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/x11/ActiveWindow.h"

namespace {

// Whole milliseconds turned into seconds, so 1250 ms gives 1.25; negative when the second time is
// the earlier one.
double secondsBetween(const QDateTime& from, const QDateTime& to) { return from.msecsTo(to) / 1000.0; }

QString removedLine(int erase) {
    return QStringLiteral("dictation: triple-tap — removed the %1-character take from the field").arg(erase);
}

}  // namespace

// Splits the wait from release to settled text into three parts that add up to the total: before
// the decode began, the decode itself, and what followed it.
QString DictationController::settledLine(const QDateTime& released, const QDateTime& whisperStart, double whisperTime,
                                         const QDateTime& now, const std::optional<QDateTime>& keyUp,
                                         int correctionKeys) {
    const double total = secondsBetween(released, now);
    const double language = secondsBetween(released, whisperStart);
    // What is left once the decode is taken out of the time since it started. With release at 0,
    // decode start at 0.2, a decode of 1.0 and now at 1.5, language is 0.2, whisper 1.0 and live
    // 0.3, which together make the total of 1.5.
    const double live = secondsBetween(whisperStart, now) - whisperTime;
    QString line =
        QString::asprintf("dictation: settled %.2fs after release (language %.2fs, whisper %.2fs, live %.2fs", total,
                          language, whisperTime, live);
    if (keyUp)
        line += QString::asprintf("; keyup→settled %.2fs, release→handler %.2fs", secondsBetween(*keyUp, now),
                                  secondsBetween(*keyUp, released));
    return line + QStringLiteral("; correction %1 events)").arg(correctionKeys);
}

// Serves both a released take and a redo; a redo comes without a live session, release time or
// context. Every way out must run complete(), or the take stays in the settling set and later live
// sessions stay gated.
void DictationController::transcribeAndInsert(
    const std::vector<float>& samples, const QString& language, const Prefs& p, const QStringList& languages,
    const std::optional<QString>& replacing, const std::optional<RetainedTake::Landed>& replacingInField,
    const std::optional<QDateTime>& released, const std::optional<QDateTime>& keyUp, const std::optional<Parts>& parts,
    const std::optional<QString>& outside, std::optional<int> settleSerial,
    std::shared_ptr<ContextPrompt::Pending> context, std::shared_ptr<LiveSession> live) {
    // Called last on each path, so that its main-queue step is posted behind the one that keeps or
    // lands the take. Settling then ends after the outcome is in place.
    auto complete = [this, settleSerial, live] {
        onMain([settleSerial, live](DictationController& c) {
            if (settleSerial) c.endSettling(*settleSerial);
            // Takes this session off the waiting list; when the list is empty, the typers of later
            // takes are let go.
            if (live) c.correctionLanded(live);
        });
    };
    // A take that lands no text keeps its live text unless it heard nothing.
    auto endLive = [&live](bool erase) {
        if (live) live->end(std::nullopt, erase);
    };
    if (decodeGateForTests) decodeGateForTests();
    const QDateTime whisperStart = QDateTime::currentDateTimeUtc();
    std::optional<ContextPrompt::Capture> capture;
    // The wait is bounded, so a slow capture cannot hold up the decode for good. With no context
    // asked for, the capture stays empty and the decode runs without it.
    if (context) capture = context->wait(0.3);

    Decoded decoded;
    try {
        decoded = decodeTake(whisper_, samples, language, p, parts, capture, false, outside, languages);
    } catch (const WhisperEngine::Failure& failure) {
        // A take too short counts as having heard nothing: its live text is erased and no error is
        // shown. Any other failure leaves the live text in the field and is reported.
        if (failure.kind() == WhisperEngine::Failure::Kind::tooShort) {
            Log::write(QStringLiteral("dictation: take too short, ignored"));
            endLive(true);
        } else {
            endLive(false);
            Log::write(QStringLiteral("dictation: failed — ") + failure.errorDescription());
            error(failure.errorDescription());
        }
        complete();
        return;
    }
    const QString& text = decoded.text;
    if (decoded.context) Log::write(contextLine(*decoded.context));
    if (p.dictationLanguages().contains(decoded.language)) {
        // This runs on the work queue, so the shared language state is written under the lock. A
        // language outside the declared ones never becomes the sticky one.
        std::lock_guard guard(lock_);
        stickyLanguage_ = decoded.language;
    }
    WhisperEngine& whisper = whisper_;
    // Takes copies of the text, samples and settings, because on the landing path it runs on the
    // main queue after this function has returned. The engine alone is held by reference.
    auto logContextStep = [&whisper, outcome = decoded.context, text, samples, language = decoded.language, p, parts,
                           languages] {
        if (outcome) logContext(whisper, *outcome, text, samples, language, p, parts, languages);
    };
    if (text.isEmpty()) {
        Log::write(QStringLiteral("dictation: nothing recognised"));
        // Kept all the same: a redo in another language may hear it. Kept
        // before the notice is shown, so that a Redo chosen on seeing it
        // finds the take.
        if (decoded.unheard)
            onMain([retained = RetainedTake{samples, decoded.language, QString(), QDateTime::currentDateTimeUtc(),
                                            std::nullopt, languages}](DictationController& c) mutable {
                // No landing is recorded, so a triple tap declines this take, while a redo from
                // the menu does not look at the landing and can still use it. An empty take that
                // was not marked unheard leaves the earlier take in place.
                c.lastTake_ = std::move(retained);
            });
        // The user hears why nothing landed: noise or music (the model's own
        // figures), or nothing came before the model's loop.
        if (decoded.unheard) takeNotice(L(QStringLiteral("No speech was heard in that take.")));
        else if (decoded.looped) takeNotice(L(QStringLiteral("The take could not be recognised.")));
        endLive(true);
        logContextStep();
        complete();
        return;
    }
    Log::write(QStringLiteral("dictation: %1 chars as %2").arg(text.size()).arg(decoded.language));
    // Nothing is left out unsaid.
    for (const QString& repeat : decoded.repeats)
        takeNotice(L(QStringLiteral("Left out “%@”: the recogniser wrote it again where it was said once."), repeat));
    const double whisperTime = secondsBetween(whisperStart, QDateTime::currentDateTimeUtc());
    // Read before the correction starts: if the user types or clicks while it is under way, the
    // epoch moves on and a triple tap will not replace text that may no longer be where it was.
    const int epochBeforeCorrection = spacingMemory_.currentEpoch();
    // Settles the typed text to the final one and reports how far that got; without a session
    // nothing was typed and the paste decision follows from that.
    const LiveOutcome outcome = live ? live->end(text, false) : LiveOutcome::nothingTyped;
    if (released)
        Log::write(settledLine(*released, whisperStart, whisperTime, QDateTime::currentDateTimeUtc(), keyUp,
                               live ? live->typer().correctionKeystrokes() : 0));

    // The landing is filled in here only for text typed live. For a paste it is set on the main
    // queue, once it is known that the text can land.
    RetainedTake retained{samples, decoded.language, text, QDateTime::currentDateTimeUtc(), std::nullopt, languages};
    if (outcome == LiveOutcome::typed)
        retained.landed =
            RetainedTake::Landed{live->typer().fieldText(), live->typer().fieldSpot(), epochBeforeCorrection};
    int erase = 0;
    std::optional<Paste> paste;
    // A dry run without a simulated field has nowhere to put text, so neither spacing nor
    // replacement is worked out.
    if (landing(outcome).paste && !(onDryRun && !simulatedField)) {
        std::optional<std::pair<int, Paste>> replaced;
        // An empty result means the old text must stay, and the new text is then spaced and added
        // like that of any other take.
        if (replacingInField) replaced = replaceInField(text, *replacingInField);
        if (replaced) {
            erase = replaced->first;
            paste = replaced->second;
        } else {
            paste = spaced(text);
        }
    }

    onMain([retained = std::move(retained), erase, paste, outcome, replacing, text, language = decoded.language,
            split = decoded.splitInto, logContextStep](DictationController& c) mutable {
        const bool canLand = c.onDryRun ? c.simulatedField != nullptr : Accessibility::isProcessTrusted();
        // The spot and epoch are those read when the spacing was decided, not those of this
        // moment, so anything the user did in between shows up as a changed epoch.
        if (paste && canLand) retained.landed = RetainedTake::Landed{paste->text, paste->spot, paste->epoch};
        c.lastTake_ = std::move(retained);
        if (c.onOutcome) c.onOutcome(outcome);
        if (c.onDryRun) {
            if (c.simulatedField && paste) {
                QString& field = c.simulatedField->text;
                if (erase >= 1) {
                    // Never deletes more than the field holds: an erase of 5 in a field of 3
                    // characters removes 3. A character can take several QString units, so chop
                    // gets the size of the last n characters and not n itself.
                    const int n = std::min(erase, TextCharacters::count(field));
                    field.chop(TextCharacters::lastCharacters(field, n).size());
                    Log::write(removedLine(erase));
                }
                field += paste->text;
                c.simulatedField->caret = static_cast<int>(field.size());
                c.spacingMemory_.landed(paste->text, paste->spot, paste->epoch);
            }
            c.onDryRun(text, language, split);
            logContextStep();
            return;
        }
        c.land(text, outcome, paste, replacing, Accessibility::isProcessTrusted(),
               c.pasteboard ? *c.pasteboard : Pasteboard::general());
        logContextStep();
    });
    complete();
}

// The epoch is read before the field, so input that arrives during the read makes the result look
// old instead of current.
DictationController::Paste DictationController::spaced(const QString& text) {
    const int epoch = spacingMemory_.currentEpoch();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    TakeSpacing::Read read;
    if (simulatedField) {
        read = TakeSpacing::read(*simulatedField);
    } else if (!Accessibility::isProcessTrusted()) {
        // With no field to read, the text goes without a leading space and the spacing memory is
        // left as it is.
        return {text, {}, epoch};
    } else {
        read = TakeSpacing::read(ActiveWindow::pid().value_or(0));
    }
    const auto resolved = TakeSpacing::resolve(read, &spacingMemory_);
    const QString lead = TakeSpacing::lead(resolved.before, text);
    Log::write(
        TakeSpacing::logLine(lead, resolved.source, secondsBetween(start, QDateTime::currentDateTimeUtc()), false));
    // Must come after resolve, which is given the memory. It is filled again only when the paste
    // has gone through, so a failed one leaves nothing remembered.
    spacingMemory_.forget();
    return {lead + text, read.spot, epoch};
}

// Gives the number of characters to erase and the text to paste, or nothing when the old take must
// stay. In a real field the erasing happens here, ahead of the paste on the main queue.
std::optional<std::pair<int, DictationController::Paste>> DictationController::replaceInField(
    const QString& text, const RetainedTake::Landed& old) {
    const int epoch = spacingMemory_.currentEpoch();
    std::int32_t pid = 0;
    std::optional<FieldElement> element;
    std::optional<FieldRead> read;
    if (simulatedField) {
        // An unreadable field leaves the read empty, which fieldReplacement answers with an
        // append.
        if (!simulatedField->unreadable)
            read = FieldRead{simulatedField->fieldSuffix.value_or(simulatedField->text), simulatedField->fieldCaret, 0};
    } else {
        const FieldAccess& access = FieldAccess::system();
        pid = ActiveWindow::pid().value_or(0);
        if (access.focused) element = access.focused(pid);
        if (element && access.read) read = access.read(*element, false);
    }
    const FieldReplacement decision =
        fieldReplacement(old.text, pid == old.spot.pid, element == old.spot.element, epoch != old.epoch, read);
    if (decision.kind == FieldReplacement::Kind::append) {
        if (epoch != old.epoch)
            Log::write(
                QStringLiteral("dictation: triple-tap — the user typed or clicked since; appended, nothing deleted"));
        else
            Log::write(QStringLiteral("dictation: triple-tap — the field no longer ends with the take (") +
                       decision.text + QStringLiteral("); pasting after it"));
        return std::nullopt;
    }
    // The lead is worked out from what stands before the old take, not from the old take. If the
    // field ends in "Hello. Bonjour" and " Bonjour" is replaced, it is judged against "Hello.".
    const QString lead = TakeSpacing::lead(decision.text, text);
    Log::write(TakeSpacing::logLine(lead, TakeSpacing::Source::field, std::nullopt, false));
    spacingMemory_.forget();
    const int erase = TextCharacters::count(old.text);
    // A dry run is left out because its main-queue half shortens the simulated field itself, using
    // the count returned below.
    if (erase >= 1 && !onDryRun && Accessibility::isProcessTrusted()) {
        // A typer of its own that typed nothing: its deletes are not checked against a typed text.
        LiveTyper(pid).erase(erase);
        Log::write(removedLine(erase));
    }
    return std::make_pair(erase, Paste{lead + text, InsertionMemory::Spot{pid, element}, epoch});
}

void DictationController::land(const QString& text, LiveOutcome outcome, const std::optional<Paste>& paste,
                               const std::optional<QString>& replacing, bool trusted, Pasteboard& board) {
    if (replacing) {
        // Only the first entry with the old text goes, so further entries with the same text stay.
        // The loop stops straight after the removal and does not walk on through a changed list.
        for (const auto& item : history_.items())
            if (item.text == *replacing) {
                history_.remove(item.id);
                break;
            }
    }
    // Added before the paste is tried, so the text can be found in the history even if it reaches
    // no field.
    history_.add(text);
    if (outcome == LiveOutcome::typed) Log::write(QStringLiteral("dictation: typed live, settled to whisper's text"));
    else if (outcome == LiveOutcome::frozen)
        Log::write(
            QStringLiteral("dictation: typing stopped partway — the partial text stays, whisper's text in history"));
    const bool keep = prefs().keepTranscriptOnClipboard;
    if (paste) {
        // A simulated field is no window: it pastes as any field does.
        const auto landing =
            simulatedField || !trusted ? PasteTarget::Landing::controlV : PasteTarget::forFocusedWindow();
        if (Paster::paste(paste->text, trusted, board, keep, {}, landing)) {
            // Remembered only after a successful paste, for the spacing of the next take.
            spacingMemory_.landed(paste->text, paste->spot, paste->epoch);
            waitingOnClipboard_ = false;
        } else {
            waitingOnClipboard_ = true;
        }
    } else if (outcome == LiveOutcome::typed && keep) {
        // Text typed live never went through the clipboard, so the setting to keep it there has to
        // be met here.
        board.clearContents();
        board.setString(text);
    }
    if (onInserted) onInserted(text);
}
