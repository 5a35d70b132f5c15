// The recogniser on its own: --align, --transcribe, --detect-language and
// --dictate. Each prints plain lines; the first three make an engine of
// their own and unload it before exiting.
#include <QElapsedTimer>
#include <cmath>

#include "core/PrefsStore.h"
#include "devtools/ModeOutput.h"
#include "dictation/LanguageSettling.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/PlatformError.h"
#include "platform/queues/RunLoop.h"
#include "recognition/AudioRecorder.h"
#include "recognition/MixedSpeech.h"
#include "recognition/SpeechText.h"
#include "recognition/WhisperEngine.h"
#include "selfcheck/Describe.h"
#include "shell/app/DevModes.h"
#include "synthesis/Supervisor.h"

using ModeOutput::errorLine;
using ModeOutput::line;
using ModeOutput::optionValue;

namespace {

// The clock is read in nanoseconds so that short runs keep their fraction: 1,500,000,000 ns gives
// 1.5, where a reading in whole seconds would give 1.
double seconds(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

double fileDuration(const QString& path) {
    AudioFileReader reader;
    // The rate is checked before it is used as the divisor below.
    if (!reader.open(path) || reader.format().sampleRate <= 0) return 0;
    return static_cast<double>(reader.length()) / reader.format().sampleRate;
}

// Cuts punctuation from both ends and keeps what stands inside: "(don't)," becomes "don't". The
// second loop stops at `from`, so a word made of punctuation alone gives an empty string and not a
// negative length.
QString trimmedPunctuation(const QString& word) {
    qsizetype from = 0, to = word.size();
    while (from < to && word[from].isPunct()) ++from;
    while (to > from && word[to - 1].isPunct()) --to;
    return word.mid(from, to - from);
}

}  // namespace

QL_DEV_MODE(align, "--align") {
    // Status 2 marks a wrong call, 1 a run that failed or whose checks did not hold.
    if (flagIndex + 1 >= arguments.size()) {
        errorLine(QStringLiteral("usage: --align <audio> [lang] [expected text]"));
        return 2;
    }
    const QString file = arguments[flagIndex + 1];
    const QString language = DevModes::optionalValue(arguments, flagIndex + 2).value_or(QStringLiteral("ko"));
    const QString expected = DevModes::optionalValue(arguments, flagIndex + 3).value_or(QString());
    WhisperEngine engine;
    QElapsedTimer clock;
    clock.start();
    std::vector<WhisperEngine::AlignedWord> words;
    try {
        words = engine.align(file, language);
    } catch (const WhisperEngine::Failure& f) {
        errorLine("align failed: " + f.caseText());
        // The engine is unloaded on this way out as well as at the end, since the return skips the
        // call below.
        engine.unload();
        return 1;
    }
    // Taken before the file is opened again for its length, so that only the alignment is timed.
    const double elapsed = seconds(clock);
    const double duration = fileDuration(file);
    // The floor of 0.001 s keeps the division finite when the clock reads almost nothing. Ten
    // seconds of audio aligned in 2 s print as 5.0x.
    line(QString::asprintf("audio %.2fs · aligned in %.2fs (%.1fx realtime) · %d words", duration, elapsed,
                           duration / std::max(elapsed, 0.001), static_cast<int>(words.size())));
    for (const auto& w : words) line(QString::asprintf("  %5.2f–%5.2f  ", w.start, w.end) + w.text);
    // The comparison is for the reader's eye: it prints both word lists and leaves the exit status
    // alone. The expected text is split at spaces and keeps its punctuation, while the recognised
    // words have theirs trimmed at the ends.
    if (!expected.isEmpty()) {
        const QStringList said = expected.split(u' ', Qt::SkipEmptyParts);
        QStringList got;
        for (const auto& w : words) got << trimmedPunctuation(w.text);
        line("\nexpected " + QString::number(said.size()) + " words, recognised " + QString::number(got.size()));
        line("expected: " + said.join(QStringLiteral(" | ")));
        line("got:      " + got.join(QStringLiteral(" | ")));
    }
    // Order is judged by the starts alone, so equal starts and overlapping words pass. The end of
    // a word may lie up to 0.25 s past the file's length: with 4.00 s of audio an end at 4.20
    // passes and one at 4.30 does not.
    bool monotonic = true, within = true;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0 && words[i].start < words[i - 1].start) monotonic = false;
        if (words[i].end > duration + 0.25) within = false;
    }
    line(QStringLiteral("monotonic=%1 within-audio=%2").arg(Describe::boolean(monotonic), Describe::boolean(within)));
    engine.unload();
    // Both flags stay true when there are no words to look at, so the empty list has to be refused
    // by itself.
    return monotonic && within && !words.empty() ? 0 : 1;
}

QL_DEV_MODE(transcribe, "--transcribe") {
    if (flagIndex + 1 >= arguments.size()) {
        errorLine(QStringLiteral("usage: --transcribe <audio-file> [language|auto]"));
        return 2;
    }
    const QString file = arguments[flagIndex + 1];
    const QString language = DevModes::optionalValue(arguments, flagIndex + 2).value_or(QStringLiteral("en"));
    WhisperEngine engine;
    engine.warm();  // a missing model shows up as the decoding error below
    QElapsedTimer clock;
    // Started after warm() has returned; the time printed covers reading the file into samples as
    // well as decoding it.
    clock.start();
    const auto prompt = optionValue(arguments, QStringLiteral("--prompt"));
    const QStringList mixed = optionValue(arguments, QStringLiteral("--mixed")).value_or(QString()).split(u',', Qt::SkipEmptyParts);
    QStringList vocab;
    // Terms are trimmed and blank ones dropped, so "alpha, ,beta" gives two terms. Without the
    // option the split yields one empty piece, which the same test removes.
    for (const QString& piece : optionValue(arguments, QStringLiteral("--vocab")).value_or(QString()).split(u',')) {
        const QString term = piece.trimmed();
        if (!term.isEmpty()) vocab << term;
    }
    const bool scores = arguments.contains(QStringLiteral("--scores"));
    try {
        const auto samples = WhisperEngine::pcm16k(file);
        // An unreadable file is thrown as a decoding failure so that it ends in the catch below,
        // which prints the error and unloads the engine.
        if (!samples) throw WhisperEngine::Failure(WhisperEngine::Failure::Kind::decodeFailed);
        const QStringList vocabulary = MixedSpeech::vocabulary(vocab, mixed, language);
        // A --prompt on the command line takes the place of the style made from the --mixed
        // languages; the two are not combined.
        const auto style = prompt ? prompt : MixedSpeech::style(mixed, language);
        // `scores` is handed to the decoder and also decides whether the line of figures is
        // printed, so both follow the one option.
        const auto d = engine.decode(*samples, language, vocabulary, style, std::nullopt, scores);
        line(QString::asprintf("transcribed in %.2fs (language=%s)", seconds(clock), language.toUtf8().constData()));
        if (scores)
            line(QString::asprintf("no_speech=%.2f avg_logprob=%.2f tokens=%d prompt_tokens=%d",
                                   static_cast<double>(d.noSpeechProb), static_cast<double>(d.avgLogprob), d.tokens,
                                   d.promptTokens));
        line(d.text);
    } catch (const WhisperEngine::Failure& f) {
        errorLine("error: " + f.errorDescription());
        engine.unload();
        return 1;
    }
    engine.unload();
    return 0;
}

QL_DEV_MODE(detectLanguage, "--detect-language") {
    if (flagIndex + 1 >= arguments.size()) {
        errorLine(QStringLiteral("usage: --detect-language <audio-file> [codes,comma,separated]"));
        return 2;
    }
    const auto given = DevModes::optionalValue(arguments, flagIndex + 2);
    // Without a list on the command line, the candidates are the dictation languages in the stored
    // preferences.
    const QStringList candidates =
        given ? given->split(u',', Qt::SkipEmptyParts) : PrefsStore::load().dictationLanguages();
    // The samples are read before the engine exists, so the failure below can return with nothing
    // to unload.
    const auto samples = WhisperEngine::pcm16k(arguments[flagIndex + 1]);
    if (!samples) {
        errorLine(QStringLiteral("error: could not read audio"));
        return 1;
    }
    WhisperEngine engine;
    engine.warm();
    QElapsedTimer clock;
    clock.start();
    const auto guess = engine.detectLanguage(*samples, candidates, false);
    // Added only when there is a guess and it names an undeclared language; otherwise the line
    // ends after the declared sum.
    const QString suffix = guess && guess->undeclared
                               ? QString::asprintf("; undeclared %s p=%.2f", guess->undeclared->toUtf8().constData(),
                                                   static_cast<double>(guess->undeclaredP))
                               : QString();
    // No guess is a printable result, shown as "nil" with zeros, and the status is still 0. The
    // byte arrays behind the %s arguments are temporaries that last until the whole statement
    // ends, which is long enough for asprintf to read them.
    line(QString::asprintf("detected %s (p=%.2f share=%.2f) among [%s] in %.2fs; declared sum %.3f",
                           guess ? guess->code.toUtf8().constData() : "nil",
                           guess ? static_cast<double>(guess->probability) : 0.0,
                           guess ? static_cast<double>(guess->share) : 0.0, candidates.join(u',').toUtf8().constData(),
                           seconds(clock), guess ? static_cast<double>(guess->declaredP) : 0.0) +
         suffix);
    engine.unload();
    return 0;
}

QL_DEV_MODE(dictate, "--dictate") {
    bool ok = false;
    double duration = DevModes::optionalValue(arguments, flagIndex + 1).value_or(QString()).toDouble(&ok);
    if (!ok || !std::isfinite(duration)) duration = 5;
    float peak = 0;
    auto recorder = AudioRecorder::make();
    // The callback writes to the local `peak`, which is declared before the recorder and so
    // outlives this function's handle on it.
    recorder->onLevel = [&peak](float level) { peak = std::max(peak, level); };
    try {
        recorder->start();
    } catch (const PlatformError& e) {
        errorLine("error: " + e.localizedDescription());
        return 1;
    }
    line("recording " + Describe::number(duration) + "s — speak now");
    // The loop runs for the length of the take, between start() and stop(), so work queued on it
    // is still served while recording.
    RunLoop::spin(duration);
    const std::vector<float> samples = recorder->stop();
    // The samples are counted at 16,000 a second: 80,000 of them print as 5.0s.
    line(QString::asprintf("captured %.1fs, peak level %.2f", static_cast<double>(samples.size()) / 16000.0,
                           static_cast<double>(peak)));
    const float threshold = LanguageSettling::silenceThreshold;
    // A quiet take is only remarked on. With the threshold at 0.2, a peak of 0.15 prints the note
    // and the samples are transcribed all the same.
    if (peak < threshold)
        line(QString::asprintf("gate: peak %.3f is below the ", static_cast<double>(peak)) +
             QString::number(static_cast<double>(threshold)) +  // "0.2", as the float reads
             " speech threshold — a real take would be dropped here. Anything transcribed below is whisper inventing "
             "text for silence.");
    const Prefs prefs = PrefsStore::load();
    const QString language = prefs.dictationLanguage;
    const QStringList vocabulary =
        MixedSpeech::vocabulary(prefs.vocabularyTerms(), prefs.dictationLanguages(), language);
    const auto style = MixedSpeech::style(prefs.dictationLanguages(), language);
    // This mode borrows the shared supervisor's engine and makes none of its own, which is why it
    // ends with shutdown() and not unload().
    Supervisor& supervisor = Supervisor::shared();
    try {
        const QString text = supervisor.whisper().transcribe(samples, language, vocabulary, style);
        line("heard:   " + text);
        line("cleaned: " + SpeechText::clean(text, prefs));
    } catch (const WhisperEngine::Failure& f) {
        // Printed without returning, so that the shutdown below is reached after a failure too.
        errorLine("error: " + f.errorDescription());
    }
    supervisor.shutdown();
    return 0;
}
