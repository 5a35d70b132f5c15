// Turning a released take's samples into its text: an undeclared language
// heard clearly is tried first, context prompting is guarded against
// echoing or copying the note, and a take the language switch split is
// decoded part by part, the split kept only when its checks pass.
#include <algorithm>
#include <chrono>

#include "core/Log.h"
#include "dictation/ContextLog.h"
#include "dictation/DictationController.h"
#include "dictation/HearableLanguages.h"
#include "dictation/UnsaidTerms.h"
#include "recognition/MixedSpeech.h"
#include "recognition/SoundLevels.h"
#include "recognition/SpeechText.h"

namespace {

using Part = LanguageSwitch::Part;
using SteadyClock = std::chrono::steady_clock;

QByteArray utf8(const QString& s) { return s.toUtf8(); }

// Only the languages the recogniser hears are mixed into the prompt.
QStringList hearable(const WhisperEngine& whisper, const Prefs& prefs) {
    QStringList declared = HearableLanguages::among(prefs.dictationLanguages(), whisper.decodableLanguages());
    // When the filter leaves nothing, the declared list is used as it stands, so the result is
    // empty only if no language is declared at all.
    if (declared.isEmpty()) declared = prefs.dictationLanguages();
    return declared;
}

// Bundles what the decodes of one take share. Engine, samples and preferences are held by
// reference, so an instance must not outlive the call that built it. Its log is silent when quiet
// is set, which the background comparison in logContext relies on.
struct Decoder {
    WhisperEngine& whisper;
    const std::vector<float>& samples;
    const Prefs& prefs;
    bool quiet;
    // The take's hearable languages, worked out once for all its decodes.
    QStringList languages;

    void log(const QString& line) const {
        if (!quiet) Log::write(line);
    }
    WhisperEngine::Decode decode(const std::vector<float>& s, const QString& language,
                                 const std::optional<QString>& context = std::nullopt) const {
        // The stored languages are passed on so that the vocabulary does not work out the hearable
        // ones again at each decode. The same list picks the style, which keeps the two parts of
        // the prompt consistent.
        return whisper.decode(s, language, DictationController::decodeVocabulary(whisper, prefs, language, languages),
                              MixedSpeech::style(languages, language), context, false);
    }
    QString clean(const QString& text, const QString& language) const {
        return SpeechText::clean(text, prefs, language);
    }
    // A decode's clean text, and what it cut as the model writing again:
    // where its text lands, the user is told of those cuts.
    struct Clean {
        QString text;
        QStringList repeats;
    };
    // Sends no context, so its text cannot have been drawn from the note. That is why the retries
    // after a context guard, the outside language and the split parts go through here.
    Clean decodeClean(const std::vector<float>& s, const QString& language) const {
        const WhisperEngine::Decode decoded = decode(s, language);
        return {clean(decoded.text, language), decoded.repeats};
    }
};

// The samples of a part, never read out of range.
std::vector<float> slice(const std::vector<float>& samples, const Part& part) {
    const int size = static_cast<int>(samples.size());
    // The lower bound for the end is the clamped start, so an end before the start gives an empty
    // slice, not a negative range. With 16000 samples, a part from 15000 to 20000 becomes 15000 to
    // 16000.
    const int from = std::clamp(part.start, 0, size), to = std::clamp(part.end, from, size);
    if (from == 0 && to == size) return samples;
    return std::vector<float>(samples.begin() + from, samples.begin() + to);
}

}  // namespace

// Runs in stages, each able to end the take: steady noise, the outside language, the main decode
// with its context guards, the vocabulary check, then the split. The sixth value returned is true
// only on the two exits where no speech was heard. A WhisperEngine::Failure passes to the caller
// unless it comes from the vocabulary check, so callers must be ready for it.
DictationController::Decoded DictationController::decodeTake(WhisperEngine& whisper, const std::vector<float>& samples,
                                                             const QString& language, const Prefs& prefs,
                                                             const std::optional<Parts>& parts,
                                                             const std::optional<ContextPrompt::Capture>& context,
                                                             bool quiet, const std::optional<QString>& outside,
                                                             const std::optional<QStringList>& takeLanguages) {
    const Decoder d{whisper, samples, prefs, quiet, takeLanguages ? *takeLanguages : hearable(whisper, prefs)};
    // Looks at the samples alone, so a noise take ends here before any decode is paid for.
    if (heardAsNoise(whisper, samples)) {
        d.log(
            QStringLiteral("dictation: no speech heard (the take holds one level throughout, as noise does) — "
                           "nothing lands"));
        return {QString(), std::nullopt, std::nullopt, language, false, true};
    }

    // The outside language is a trial: its text is accepted only when written in that language's
    // script. Acceptance returns at once, without the vocabulary check or the split; otherwise the
    // text is dropped and the take is decoded afresh in the given language.
    if (outside) {
        const auto [text, repeats] = d.decodeClean(samples, *outside);
        if (LanguageSwitch::writtenIn(text, *outside)) {
            d.log(QStringLiteral("dictation: kept as ") + *outside +
                  QStringLiteral(", not a declared language — its text is in its own script"));
            std::optional<ContextPrompt::Outcome> outcome;
            if (context) {
                ContextPrompt::Outcome o;
                o.capture = *context;
                o.language = *outside;
                // Captured text that was not sent is recorded as a language mismatch. Without
                // captured text the capture's own reason stands, or noField if it gave none.
                o.skip = context->text ? ContextPrompt::Skip::languageMismatch
                                       : context->skip.value_or(ContextPrompt::Skip::noField);
                outcome = o;
            }
            return {text, std::nullopt, outcome, *outside, false, false, repeats};
        }
        d.log(QStringLiteral("dictation: not ") + *outside +
              QStringLiteral(" after all — its text came back in another script; decoding as ") + language);
    }

    std::optional<ContextPrompt::Outcome> outcome;
    if (context) outcome = ContextPrompt::plan(*context, language);
    // Empty both when no context was captured and when the plan chose to send none; the first
    // decode then runs without context and the guards below are skipped.
    const std::optional<QString> sent = outcome ? outcome->sent : std::nullopt;

    const WhisperEngine::Decode d1 = d.decode(samples, language, sent);
    // Applies only to an engine that judges speech; with another one the text goes on whatever the
    // probabilities say. The planned outcome is still returned, so the context stays on record.
    if (whisper.judgesSpeech() && d1.nothingHeard()) {
        d.log(QString::asprintf("dictation: no speech heard (no_speech %.2f, logprob %.2f) — nothing lands",
                                double(d1.noSpeechProb), double(d1.avgLogprob)));
        return {QString(), std::nullopt, outcome, language, d1.looped, true};
    }
    QString text = d.clean(d1.text, language);
    QStringList repeats = d1.repeats;
    // The segments `text` was made of; none once another decode replaced it.
    const std::vector<WhisperEngine::Decode::Heard>* heard = &d1.segments;
    // The take decoded again without its context: that text, and its cuts, land.
    const auto decodedAgain = [&] {
        // Text, cuts and segments change together. Clearing the segment pointer matters because
        // the first decode's segments no longer describe this text, and the vocabulary check must
        // not judge it by them.
        Decoder::Clean again = d.decodeClean(samples, language);
        text = std::move(again.text);
        repeats = std::move(again.repeats);
        heard = nullptr;
    };

    if (outcome && sent) {
        outcome->tokens = d1.contextTokens;
        if (!d1.context) {
            outcome->skip = ContextPrompt::Skip::empty;
        } else {
            outcome->replacedStyle = MixedSpeech::style(prefs.dictationLanguages(), language).has_value();
            // The guards run in order and at most one acts. Echo and foreign script are judged on
            // the raw text and replace it outright. The copy guard looks at the cleaned text and
            // needs a second decode to compare with, so it comes last.
            if (ContextPrompt::isEcho(d1.text, *d1.context, d1.noSpeechProb)) {
                outcome->skip = ContextPrompt::Skip::echoGuard;
                d.log(QString::asprintf(
                    "dictation: the take came back as its context (no_speech %.2f) — decoded again without it",
                    static_cast<double>(d1.noSpeechProb)));
                decodedAgain();
            } else if (ContextPrompt::inForeignScript(d1.text, language)) {
                outcome->skip = ContextPrompt::Skip::foreignScript;
                d.log(QStringLiteral(
                    "dictation: the take came back in another script with its context — decoded again without it"));
                decodedAgain();
            } else if (ContextPrompt::mayCopy(text, *d1.context)) {
                const auto started = SteadyClock::now();
                const auto [plain, plainRepeats] = d.decodeClean(samples, language);
                // Kept even when the context text stands, because logContext can then compare
                // against it without decoding the take again.
                outcome->plain = plain;
                outcome->guardSeconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
                const auto changes = ContextPrompt::changes(plain, text);
                // One echoed change is enough to discard the whole context text: the plain text
                // replaces it entirely, and all the changes, not just the echoed ones, are
                // recorded as reverted.
                if (!ContextPrompt::echoedChanges(changes, *d1.context).empty()) {
                    outcome->skip = ContextPrompt::Skip::echoGuard;
                    outcome->reverted = changes;
                    d.log(QStringLiteral(
                        "dictation: the context swapped words of the take for words of the note — the text without "
                        "it stands"));
                    text = plain;
                    repeats = plainRepeats;
                    heard = nullptr;
                }
            }
        }
    }

    // A term in the text that the take decoded without the prompt does not
    // say came from the prompt, not the speech. Only a term the decode
    // leaves in doubt is worth that decode, on the user's wait.
    const QStringList vocabulary = decodeVocabulary(whisper, prefs, language, d.languages);
    const QStringList held = UnsaidTerms::within(text, vocabulary);
    // With segments at hand only the suspect terms are doubted; after a second decode there are
    // none, so each held term is. No doubted term means no extra decode.
    if (const QStringList doubted = heard ? UnsaidTerms::suspect(text, held, *heard) : held; !doubted.isEmpty()) {
        // The check only takes away: when its decode fails, the take's text stands.
        std::optional<QString> plain;
        try {
            // Calls the engine directly because the Decoder's own decode would put the vocabulary
            // and style back into the prompt, and a prompted term could then confirm itself.
            plain = d.clean(whisper.decode(samples, language, {}, std::nullopt, std::nullopt, false).text, language);
        } catch (const WhisperEngine::Failure&) {
            d.log(QStringLiteral("dictation: the decode that checks the vocabulary terms failed — the text stands"));
        }
        if (plain) {
            const UnsaidTerms::Kept kept = UnsaidTerms::drop(text, doubted, *plain, prefs.vocabularyEntries);
            if (!kept.dropped.isEmpty())
                d.log(QStringLiteral("dictation: a vocabulary term the take did not say was left out (") +
                      kept.dropped.join(QStringLiteral(", ")) + ')');
            text = kept.text;
        }
    }

    // The result that each rejected split falls back to, built after the guards and the vocabulary
    // check so that a fallback carries their corrections. It has no parts, which marks the text as
    // unsplit.
    const Decoded whole{text, std::nullopt, outcome, language, d1.looped, false, repeats};
    if (!parts) return whole;

    QStringList cuts;
    // Starts at the second part, since the first part's start is not a cut. Starts are sample
    // indexes at 16000 per second: 40000 is logged as 2.50s.
    for (size_t i = 1; i < parts->size(); ++i) cuts << QString::asprintf("%.2fs", (*parts)[i].start / 16000.0);
    const QString cutPoints = cuts.join(QStringLiteral(", "));
    // Asked before any part is decoded: if the whole text already passes, the split costs nothing
    // further. The reason is kept for the later log lines too.
    const auto [kept, why] = LanguageSwitch::keptAllCheck(text, *parts);
    if (kept) {
        d.log(QStringLiteral("dictation: split at ") + cutPoints + QStringLiteral(" not used — whole text kept (") +
              why + ')');
        return whole;
    }
    // A single quiet part rejects the split, and this runs before the part decodes so that none is
    // spent on room tone.
    for (const Part& part : *parts)
        if (LanguageSwitch::isQuietPart(part, samples)) {
            d.log(QStringLiteral("dictation: split rejected — a proposed language part contains only room tone"));
            return whole;
        }
    // One text is added per part, empty or not, so a text and its part share an index; the script
    // check below depends on it. The cuts are appended flat and do not line up with parts.
    QStringList texts, partRepeats;
    for (const Part& part : *parts) {
        const auto [partText, cut] = d.decodeClean(slice(samples, part), part.language);
        texts << partText;
        partRepeats << cut;
    }

    // The first part that is not English stands for the other language: for parts ru, en, de it is
    // ru. With English parts only it stays empty and the probability comparison below is skipped.
    std::optional<QString> other;
    for (const Part& part : *parts)
        if (part.language != QLatin1String("en")) {
            other = part.language;
            break;
        }
    for (const Part& part : *parts) {
        if (part.language != QLatin1String("en")) continue;
        const std::vector<float> s = slice(samples, part);
        // Decoded with "auto" instead of a forced language, because forcing English can give Latin
        // text whatever was spoken and so hide a wrong cut.
        const QString unforced = d.clean(d.decode(s, QStringLiteral("auto")).text, QStringLiteral("auto"));
        if (LanguageSwitch::partDisagrees(unforced, QStringLiteral("en"))) {
            d.log(QStringLiteral("dictation: split rejected — unforced English part came back in another script"));
            return whole;
        }
        // For languages that reach this check, the same samples are decoded once forced to each
        // language, so the two log probabilities are comparable. It costs two more decodes for
        // each English part.
        if (other && LanguageSwitch::reachesLatinCheck(*other)) {
            const auto e = d.decode(s, QStringLiteral("en"));
            const auto o = d.decode(s, *other);
            if (LanguageSwitch::englishPartIsOther(o.text, *other, e.avgLogprob, o.avgLogprob)) {
                d.log(QString::asprintf(
                    "dictation: split rejected — the English part reads as %s (logprob en %.2f, %s %.2f; cut at %s; "
                    "%s)",
                    utf8(*other).constData(), static_cast<double>(e.avgLogprob), utf8(*other).constData(),
                    static_cast<double>(o.avgLogprob), utf8(cutPoints).constData(), utf8(why).constData()));
                return whole;
            }
        }
    }
    // Checks the texts that would land, each against the script of its own part's language. It
    // reuses the decodes made above, and one mismatch drops the whole split.
    for (size_t i = 0; i < parts->size(); ++i) {
        const Part& part = (*parts)[i];
        if (!LanguageSwitch::partDisagrees(texts[int(i)], part.language)) continue;
        d.log(QStringLiteral("dictation: split rejected — the ") + part.language +
              QStringLiteral(" part came back in ") +
              LanguageSwitch::foreignScript(texts[int(i)]).value_or(QStringLiteral("another script")) +
              QStringLiteral(" (cut at ") + cutPoints + QStringLiteral("; ") + why + ')');
        return whole;
    }
    QStringList languages;
    for (const Part& part : *parts) languages << part.language;
    d.log(QStringLiteral("dictation: split at ") + cutPoints + QStringLiteral(" (") +
          languages.join(QStringLiteral("→")) + QStringLiteral(") — the ") + language +
          QStringLiteral(" text had lost one (") + why + ')');
    // The parts were decoded without the context, so a context used for the whole text did not
    // shape what lands. A skip reason set earlier by a guard is left alone.
    if (outcome && outcome->used()) outcome->skip = ContextPrompt::Skip::split;
    QStringList nonEmpty;
    // Empty parts are left out so that the join adds no double space: "a", "" and "b" give "a b".
    for (const QString& t : texts)
        if (!t.isEmpty()) nonEmpty << t;
    return {nonEmpty.join(' '), parts, outcome, language, false, false, partRepeats};
}

// An engine that does not judge speech gives false here without the samples being examined.
bool DictationController::heardAsNoise(const WhisperEngine& whisper, const std::vector<float>& samples) {
    return whisper.judgesSpeech() && SoundLevels::isSteadyNoise(samples);
}

QStringList DictationController::decodeVocabulary(const WhisperEngine& whisper, const Prefs& prefs,
                                                  const QString& language,
                                                  const std::optional<QStringList>& languages) {
    // A caller that already has the take's languages passes them in; otherwise the hearable ones
    // are worked out here.
    return MixedSpeech::vocabulary(prefs.vocabularyTerms(language), languages ? *languages : hearable(whisper, prefs),
                                   language);
}

// Builds one line from the outcome. With 120 characters read in 0.0032 seconds, and 80 characters
// sent as 25 tokens, it reads "context: 120 chars read in 3.2 ms, 80 chars / 25 tokens sent,
// used". A context neither used nor given a reason is shown as skipped (unknown).
QString DictationController::contextLine(const ContextPrompt::Outcome& o) {
    QString line = QStringLiteral("context: %1 chars read in ").arg(o.capture.text ? o.capture.text->size() : 0) +
                   QString::asprintf("%.1f ms", o.capture.readTime * 1000.0);
    if (o.sent) line += QStringLiteral(", %1 chars / %2 tokens sent").arg(o.sent->size()).arg(o.tokens);
    if (o.used())
        line += o.replacedStyle ? QStringLiteral(", used in place of the style sample") : QStringLiteral(", used");
    else
        line += QStringLiteral(", skipped (") +
                (o.skip ? ContextPrompt::rawValue(*o.skip) : QStringLiteral("unknown")) + ')';
    return line;
}

// Records what the context changed, by the cheapest route: no comparison for an unused context,
// the guard's plain text if there is one and the take has no parts, otherwise a decode on a
// background queue.
void DictationController::logContext(WhisperEngine& whisper, const ContextPrompt::Outcome& outcome, const QString& text,
                                     const std::vector<float>& samples, const QString& language, const Prefs& prefs,
                                     const std::optional<Parts>& parts, const std::optional<QStringList>& languages) {
    auto write = [](const ContextPrompt::Outcome& o, const std::vector<ContextPrompt::Change>& changes,
                    std::optional<double> shadow) {
        ContextLog::append(ContextLog::entry(o, changes, shadow, QDateTime::currentDateTimeUtc()));
    };
    if (!outcome.used()) {
        write(outcome, {}, std::nullopt);
        return;
    }
    if (outcome.plain && !parts) {
        write(outcome, ContextPrompt::changes(*outcome.plain, text), std::nullopt);
        return;
    }
    // Created on first use, shared by later calls and never deleted, so no destructor runs on it
    // at exit.
    static auto* shadowQueue = new SerialQueue(QStringLiteral("com.quorline.context-shadow"));
    // Everything but the engine is copied into the job, because the caller's samples and
    // preferences may be gone when it runs. The engine is held by reference and must outlive the
    // queued work.
    shadowQueue->async([&whisper, outcome, text, samples, language, prefs, parts, languages, write] {
        const auto started = SteadyClock::now();
        QString shadow;
        try {
            // Repeats the take with the same parts and languages but no context, so the
            // differences from the landed text point to the context. Quiet keeps this second pass
            // out of the log.
            shadow =
                decodeTake(whisper, samples, language, prefs, parts, std::nullopt, true, std::nullopt, languages).text;
        } catch (const WhisperEngine::Failure&) {
        }
        write(outcome, ContextPrompt::changes(shadow, text),
              std::chrono::duration<double>(SteadyClock::now() - started).count());
    });
}
