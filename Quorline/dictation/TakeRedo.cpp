// Redoing the last take in another declared language: from the menu (added
// where the caret is now) or by a triple tap of the voice key within a few
// seconds of the landing (the old text replaced in the field).
#include "core/Log.h"
#include "dictation/DictationController.h"
#include "dictation/HearableLanguages.h"
#include "dictation/TextCharacters.h"

// Steps through the declared languages and wraps round: with en, fr, de declared, en leads to fr
// and de back to en. Fewer than two leave nothing to change to.
std::optional<QString> DictationController::nextLanguage(const QString& after, const QStringList& declared) {
    if (declared.size() < 2) return std::nullopt;
    const qsizetype at = declared.indexOf(after);
    // A take in a language that is not on the list starts from the first one.
    if (at < 0) return declared.front();
    return declared[(at + 1) % declared.size()];
}

// Gives the first reason that applies, or nothing when the tap may go ahead. The landing must be
// checked before its epoch is read.
std::optional<QString> DictationController::tripleTapDeclines(const std::optional<RetainedTake::Landed>& landed,
                                                              const QDateTime& at, const QDateTime& now, int epochNow,
                                                              bool busy) {
    if (busy) return QStringLiteral("a take is recording or settling");
    if (!landed) return QStringLiteral("no take landed in a field");
    const double s = at.msecsTo(now) / 1000.0;
    // A negative age, as after the clock was set back, is declined too; an age of exactly the
    // window still passes.
    if (s < 0 || s > tripleTapWindow) return QString::asprintf("landed %.1f s ago", s);
    if (epochNow != landed->epoch) return QStringLiteral("the user typed or clicked since");
    return std::nullopt;
}

// Replacing deletes text, so each doubt ends in an append. The text of the result is the reason
// for an append, but for a replacement it is what stands before the old take.
DictationController::FieldReplacement DictationController::fieldReplacement(const QString& old, bool samePid,
                                                                            bool sameElement, bool userActed,
                                                                            const std::optional<FieldRead>& read) {
    if (userActed) return FieldReplacement::append(QStringLiteral("the user typed or clicked since"));
    if (!samePid) return FieldReplacement::append(QStringLiteral("focus moved to another app"));
    if (!sameElement) return FieldReplacement::append(QStringLiteral("focus moved to another field"));
    if (!read) return FieldReplacement::append(QStringLiteral("unreadable"));
    const auto end = LiveTyper::typedEnd(read->value, read->caret, read->selected, old);
    if (!end) return FieldReplacement::append(QStringLiteral("text differs"));
    // With "Hi there. Bonjour" in the field, an old take of " Bonjour" and an end of 17, the last
    // 8 characters are cut off and "Hi there." is left. At most 16 characters of that go back, for
    // choosing the leading space.
    const QString upTo = read->value.left(*end);
    // The old take as the field shows it may differ in case or quotes, never
    // in its number of characters.
    const QString head = upTo.chopped(TextCharacters::lastCharacters(upTo, TextCharacters::count(old)).size());
    return FieldReplacement::replace(TextCharacters::lastCharacters(head, 16));
}

// Holds either a plan or the reason there is none. The armed check and the redo itself both ask
// here, so they apply the same conditions.
std::pair<std::optional<std::pair<DictationController::RetainedTake, QString>>, QString>
DictationController::tripleTapPlanOrReason() const {
    if (!lastTake_) return {std::nullopt, QStringLiteral("no take to redo")};
    const auto next = nextLanguage(
        lastTake_->language, HearableLanguages::among(prefs().dictationLanguages(), whisper_.decodableLanguages()));
    if (!next)
        return {std::nullopt, prefs().dictationLanguages().size() < 2
                                  ? QStringLiteral("fewer than two languages declared")
                                  : QStringLiteral("fewer than two declared languages can be dictated here")};
    // A take still settling counts as busy, since its landing can replace the last take and change
    // the field.
    const bool busy = isBuffering_ || isTakeActive_ || !settlingTakes_.empty();
    if (const auto reason = tripleTapDeclines(lastTake_->landed, lastTake_->date, QDateTime::currentDateTimeUtc(),
                                              spacingMemory_.currentEpoch(), busy))
        return {std::nullopt, *reason};
    // The take is copied into the plan, which therefore stays whole if the last take is replaced.
    return {std::make_pair(*lastTake_, *next), QString()};
}

bool DictationController::isRedoArmed() const { return tripleTapPlanOrReason().first.has_value(); }

void DictationController::redoNextLanguage() {
    const auto [plan, reason] = tripleTapPlanOrReason();
    if (!plan) {
        const QString line = QStringLiteral("dictation: triple-tap — not redone: ") + reason;
        Log::write(line);
        if (onTripleTap) onTripleTap(line, std::nullopt);
        return;
    }
    const auto& [take, next] = *plan;
    // Comes after the plan is known to exist, so a declined tap does not cancel a reading.
    if (!prefs().separateShortcuts && onCancelRead) onCancelRead();
    const QString line =
        QStringLiteral("dictation: triple-tap — redo as ") + next + QStringLiteral(" (was ") + take.language + ')';
    Log::write(line);
    if (onTripleTap) onTripleTap(line, next);
    redo(take, next, true);
}

bool DictationController::lastTakeInRedoWindow() const {
    return lastTake_ && lastTake_->date.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0 <= redoWindow;
}

// The window check also makes sure there is a last take before its language is read. The order is
// that of the filtered list, without the language the take already has.
QStringList DictationController::redoLanguages() const {
    if (!lastTakeInRedoWindow()) return {};
    QStringList out;
    // Only languages the recogniser decodes: a redo in any other is refused.
    for (const QString& code : HearableLanguages::among(prefs().dictationLanguages(), whisper_.decodableLanguages()))
        if (code != lastTake_->language) out << code;
    return out;
}

// The missing take is tested first, because the window check fails for it as well and would give
// the wrong reason. Unlike the triple tap, a take still settling does not stop this redo: it
// queues behind that work.
void DictationController::redo(const QString& language) {
    // A redo chosen that does nothing says why, as the triple tap does.
    const char* refused = !lastTake_                                          ? "no take to redo"
                          : !lastTakeInRedoWindow()                           ? "the last take is too old"
                          : !whisper_.decodableLanguages().contains(language) ? "the recogniser cannot decode it"
                          : isTakeActive_ || isBuffering_                     ? "a take is under way"
                                                                              : nullptr;
    if (refused) {
        Log::write(QStringLiteral("dictation: redo as ") + language + QStringLiteral(" — not redone: ") +
                   QLatin1String(refused));
        return;
    }
    Log::write(QStringLiteral("dictation: redo as ") + language + QStringLiteral(" (was ") + lastTake_->language + ')');
    // The last argument is false, so the old text stays in the field and the new one is added.
    redo(*lastTake_, language, false);
}

// Uses the same serial counter as released takes, so both share the settling set and its watchdog.
// Settling begins before the work is queued, so the serial is registered by the time workEnded
// removes it.
void DictationController::redo(const RetainedTake& take, const QString& language, bool replaceInField) {
    requestPrewarm();
    const Prefs p = prefs();
    const int serial = ++settleSerial_;
    beginSettling(serial);
    std::optional<RetainedTake::Landed> inField;
    // Without the old landing, transcribeAndInsert does not try to replace anything.
    if (replaceInField) inField = take.landed;
    std::weak_ptr<DictationController*> weak = self_;
    // The redo is decoded among the languages the take was.
    work_->async(
        [weak, samples = take.samples, languages = take.languages, text = take.text, language, p, inField, serial] {
            // If the controller is gone by now, the redo is dropped. The samples were copied
            // because the take passed in may be the last take itself, which this landing
            // overwrites.
            if (auto self = weak.lock()) {
                (*self)->transcribeAndInsert(samples, language, p, languages, text, inField, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, serial, nullptr);
                (*self)->workEnded(serial);
            }
        });
}
