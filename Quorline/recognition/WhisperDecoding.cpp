// What the recogniser does with audio: decoding a take with its prompt,
// telling its language among the declared ones, timing its words, and
// reading audio files.
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <map>
#include <utility>

#include "core/Log.h"
#include "platform/audio/AudioFile.h"
#include "recognition/MixedSpeech.h"
#include "recognition/ModelRepeats.h"
#include "recognition/SoundLevels.h"
#include "recognition/WhisperEngine.h"

namespace {

constexpr size_t kShortestDecode = 4801;
constexpr size_t kShortestAlignment = 1601;
constexpr size_t kShortestDetection = 12801;
// A feed that ran this long decoded (a window or a draft), more than a
// round trip.
constexpr double kPassSeconds = 0.05;

// The longest tail of whole words whose token count fits the budget.
std::optional<QString> tailThatFits(const QString& context, int budget,
                                    const std::function<int(const QString&)>& count) {
    if (budget <= 0) return std::nullopt;
    const QStringList words = context.split(u' ', Qt::SkipEmptyParts);
    std::optional<QString> best;
    for (qsizetype from = words.size() - 1; from >= 0; --from) {
        const QString tail = words.mid(from).join(u' ');
        if (count(tail) > budget) break;
        best = tail;
    }
    return best;
}

// "Glossary: A, B." of the terms in the caller's order; none without terms.
std::optional<QString> glossaryLine(const QStringList& vocabulary) {
    if (vocabulary.isEmpty()) return std::nullopt;
    return "Glossary: " + vocabulary.join(QStringLiteral(", ")) + ".";
}

// A decode's prompt: the glossary, then what came before (its excerpt) or,
// without one, the style sample. A stream is prompted so too, without an
// excerpt, so that what it decodes can stand for the take's decode.
std::optional<QString> promptOf(const std::optional<QString>& glossary, const std::optional<QString>& excerpt,
                                const std::optional<QString>& style) {
    QStringList pieces;
    if (glossary) pieces << *glossary;
    if (excerpt) pieces << *excerpt;
    else if (style) pieces << *style;
    if (pieces.isEmpty()) return std::nullopt;
    return pieces.join(u' ');
}

// Whether a take begins as the audio a stream heard: their first tenth of a
// second is the same (either may be longer).
bool beginsAs(const std::vector<float>& samples, const std::vector<float>& heard) {
    const size_t n = std::min({heard.size(), samples.size(), size_t(1600)});
    return std::equal(heard.begin(), heard.begin() + long(n), samples.begin());
}

QString trimmedSpacesAndTabs(const QString& s) {
    qsizetype from = 0, to = s.size();
    while (from < to && (s[from] == u' ' || s[from] == u'\t')) ++from;
    while (to > from && (s[to - 1] == u' ' || s[to - 1] == u'\t')) --to;
    return s.mid(from, to - from);
}

}  // namespace

QString WhisperEngine::promptAfter(const QString& prompt, const std::vector<SpeechModelBackend::Segment>& said) {
    QString text;
    for (const auto& s : said) text += s.text;
    return (prompt + " " + text.trimmed()).trimmed();
}

std::optional<std::vector<float>> WhisperEngine::pcm16k(const QString& file) {
    return AudioFile::readMono(file, 16000);
}

QString WhisperEngine::decodeLanguage(const QString& language) const {
    if (language.isEmpty()) return QStringLiteral("en");
    if (language == QLatin1String("auto")) {
        const QStringList known = backend_->languages();
        return known.isEmpty() ? QStringLiteral("en") : known.front();
    }
    return language;
}

// On the queue: the model loaded and the language one the backend decodes.
std::optional<WhisperEngine::Failure> WhisperEngine::prepareLocked(const QString& language,
                                                                   SpeechModelBackend::Params& params) {
    if (auto failure = loadLocked()) return failure;
    if (!loaded_) return Failure(Failure::Kind::loadFailed, backend_->modelPath());
    params.language = decodeLanguage(language);
    if (!backend_->languages().contains(params.language))
        return Failure(Failure::Kind::languageUnavailable, params.language);
    return std::nullopt;
}

bool WhisperEngine::Decode::nothingHeard() const {
    if (segments.empty()) return false;
    return std::all_of(segments.begin(), segments.end(),
                       [](const Heard& s) { return s.avgLogprob < unsureLogprob && s.noSpeechProb > silentNoSpeech; });
}

WhisperEngine::Decode WhisperEngine::summarise(const std::vector<SpeechModelBackend::Segment>& all,
                                               const std::vector<float>* audio) {
    Decode d;
    double sum = 0;
    QString text;
    const ModelRepeats::Kept kept = ModelRepeats::cut(all, audio ? SoundLevels::frames(*audio) : std::vector<float>());
    for (const ModelRepeats::Cut& cut : kept.cuts) {
        d.repeats << cut.text;
        Log::write(
            QString::asprintf("whisper: cut %s at %.2fs: the model wrote them again over %.2fs "
                              "of audio that does not hold them",
                              qUtf8Printable(ModelRepeats::amount(cut)), cut.start, cut.seconds));
    }
    for (const auto& s : kept.segments) {
        d.noSpeechProb = std::max(d.noSpeechProb, s.noSpeechProb);
        d.looped = d.looped || s.looped;
        double own = 0;
        for (const float p : s.tokenLogprobs) {
            own += p;
            ++d.tokens;
        }
        sum += own;
        const float mean = s.tokenLogprobs.empty() ? 0.f : static_cast<float>(own / double(s.tokenLogprobs.size()));
        d.segments.push_back({s.text, mean, s.noSpeechProb});
        text += s.text;
    }
    d.text = text.trimmed();
    d.avgLogprob = d.tokens > 0 ? static_cast<float>(sum / d.tokens) : 0.0f;
    return d;
}

WhisperEngine::Decode WhisperEngine::decodeOnce(const std::vector<float>& samples, const QString& language,
                                                const QStringList& vocabulary, const std::optional<QString>& style,
                                                const std::optional<QString>& context, bool countPromptTokens) {
    if (samples.size() < kShortestDecode) throw Failure(Failure::Kind::tooShort);
    // The decoder counts samples in a signed 32-bit integer: a longer take
    // fails whole rather than being cut short.
    if (samples.size() > static_cast<size_t>(INT32_MAX)) throw Failure(Failure::Kind::decodeFailed);
    // Counted while it waits and decodes, whatever way it ends.
    struct UnderWay {
        WhisperEngine& engine;
        explicit UnderWay(WhisperEngine& e) : engine(e) { ++engine.decodesUnderWay_; }
        ~UnderWay() {
            engine.noteUsed();
            --engine.decodesUnderWay_;
        }
    } underWay(*this);
    const auto waitFrom = std::chrono::steady_clock::now();
    if (decodesWhileHeld()) {
        // The take's own stream is closing as its decode begins: its windows
        // are worth a moment's wait. On the decoder's own queue, whatever the
        // stream is decoding holds this decode back anyway: it is waited for
        // as long as it works (a stopped or hung recogniser is ended within
        // seconds), as the windows behind on a busy machine and the draft
        // it makes stand for the take; a long take decoded again whole
        // would write passages twice. A stream that did not begin as this
        // take does is not waited for.
        const auto longest = liveBackend_ ? std::chrono::seconds(2) : longestStreamWait(samples.size());
        std::unique_lock<std::mutex> g(headLock_);
        streamClosed_.wait_for(g, longest, [&] {
            return !streamOpen_ || streamedCount_ > samples.size() || !beginsAs(samples, streamed_);
        });
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - waitFrom).count();
    std::optional<Failure> failure;
    Decode result;
    queue_.sync([&] {
        SpeechModelBackend::Params params;
        if ((failure = prepareLocked(language, params))) return;
        const auto count = [this](const QString& text) { return backend_->countTokens(text); };
        const std::optional<QString> glossary = glossaryLine(vocabulary);
        std::optional<QString> excerpt;
        if (context) {
            int budget = promptWindow;
            if (glossary) budget -= count(*glossary + " ");
            excerpt = (fitContext ? fitContext : ContextFit(&tailThatFits))(*context, budget, count);
        }
        params.prompt = promptOf(glossary, excerpt, style);
        params.vocabulary = vocabulary;

        std::optional<std::vector<SpeechModelBackend::Segment>> segments;
        auto head = takeHead(samples, params.language);
        std::optional<QString> restPrompt;
        if (head) restPrompt = promptAfter(params.prompt.value_or(QString()), head->segments);
        // The one place a draft is judged: it stands only when the stream
        // decoded it with the very prompt this decode gives the rest.
        if (head && head->draft && head->samples.size() == samples.size() && head->draft->prompt == *restPrompt) {
            // The stream decoded the rest (its draft) as this decode would have, once
            // the speech had paused, and the take ended in that pause.
            segments = head->segments;
            segments->insert(segments->end(), head->draft->segments.begin(), head->draft->segments.end());
            Log::write(QString::asprintf(
                           "whisper: all %.1fs of the take were decoded while it was recorded (its stream closed in "
                           "%.3fs",
                           double(samples.size()) / 16000.0, waited) +
                       lastPassLine(samples, waitFrom) + ")");
        } else if (head && head->covered > 0 && !head->segments.empty()) {
            // Only what the stream had not decoded yet, after what it had.
            auto rest = params;
            rest.prompt = *restPrompt;
            const size_t from = head->covered;
            segments = backend_->decode(samples.data() + from, static_cast<int>(samples.size() - from), rest);
            if (segments) {
                const double offset = double(from) / 16000.0;
                for (auto& s : *segments) {
                    s.start += offset;
                    s.end += offset;
                }
                segments->insert(segments->begin(), head->segments.begin(), head->segments.end());
                Log::write(QString::asprintf(
                               "whisper: %.1fs of the take were decoded while it was recorded (its stream closed in "
                               "%.3fs",
                               offset, waited) +
                           lastPassLine(samples, waitFrom) + ")");
            }
        } else {
            segments = backend_->decode(samples.data(), static_cast<int>(samples.size()), params);
        }
        if (!segments) {
            failure = Failure(Failure::Kind::decodeFailed);
            return;
        }
        result = summarise(*segments, &samples);
        if (countPromptTokens && params.prompt) result.promptTokens = std::max(0, count(*params.prompt));
        if (excerpt) {
            result.context = excerpt;
            result.contextTokens = count(*excerpt);
        }
    });
    if (failure) throw *failure;
    touchIdleTimer();
    return result;
}

WhisperEngine::Decode WhisperEngine::decode(const std::vector<float>& samples, const QString& language,
                                            const QStringList& vocabulary, const std::optional<QString>& style,
                                            const std::optional<QString>& context, bool countPromptTokens) {
    Decode d = decodeOnce(samples, language, vocabulary, style, context, countPromptTokens);
    if (style && !d.context && MixedSpeech::echoes(d.text, *style)) {
        Log::write(QStringLiteral("whisper: text echoed the style sample, decoding again without it"));
        return decodeOnce(samples, language, vocabulary, std::nullopt, context, countPromptTokens);
    }
    return d;
}

QString WhisperEngine::transcribe(const std::vector<float>& samples, const QString& language,
                                  const QStringList& vocabulary, const std::optional<QString>& style) {
    return decode(samples, language, vocabulary, style, std::nullopt, false).text;
}

QString WhisperEngine::transcribe(const QString& file, const QString& language, const QStringList& vocabulary,
                                  const std::optional<QString>& style) {
    const auto samples = pcm16k(file);
    if (!samples) throw Failure(Failure::Kind::decodeFailed);
    return transcribe(*samples, language, vocabulary, style);
}

std::optional<WhisperEngine::LanguageGuess> WhisperEngine::detectLanguage(const std::vector<float>& samples,
                                                                          const QStringList& among, bool quiet,
                                                                          bool brief) {
    if (among.isEmpty()) return std::nullopt;
    if (among.size() == 1) return LanguageGuess{among.front(), 1, 1, std::nullopt, 0, 1};
    if (samples.size() < kShortestDetection || samples.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    std::optional<std::map<QString, float>> probabilities;
    queue_.sync([&] {
        if (loadLocked() || !loaded_) return;
        probabilities = backend_->languageProbabilities(samples.data(), static_cast<int>(samples.size()), brief);
    });
    if (!probabilities) return std::nullopt;

    std::optional<QString> best;
    float bestP = 0, declared = 0;
    for (const QString& code : among) {
        const auto it = probabilities->find(code);
        if (it == probabilities->end()) continue;  // a language the model does not know
        declared += it->second;
        if (!best || it->second > bestP) {
            best = code;
            bestP = it->second;
        }
    }
    if (!best) return std::nullopt;
    LanguageGuess guess{*best, bestP, declared > 0 ? bestP / declared : 0.0f, std::nullopt, 0, declared};
    std::optional<std::pair<QString, float>> top;
    for (const auto& [code, p] : *probabilities)
        if (!top || p > top->second) top = std::make_pair(code, p);
    if (top && !among.contains(top->first) && LanguageGuess::isUndeclared(top->second, declared)) {
        guess.undeclared = top->first;
        guess.undeclaredP = top->second;
    }
    if (!quiet) {
        const QString heard = guess.undeclared ? QString::asprintf("; heard %s p=%.2f, not declared",
                                                                   guess.undeclared->toUtf8().constData(),
                                                                   static_cast<double>(guess.undeclaredP))
                                               : QString();
        Log::write(QString::asprintf("whisper: language %s (p=%.2f share=%.2f of %s, %.1fs audio%s)",
                                     guess.code.toUtf8().constData(), static_cast<double>(guess.probability),
                                     static_cast<double>(guess.share), among.join(u',').toUtf8().constData(),
                                     static_cast<double>(samples.size()) / 16000.0, heard.toUtf8().constData()));
    }
    return guess;
}

std::vector<WhisperEngine::AlignedWord> WhisperEngine::align(const std::vector<float>& samples,
                                                             const QString& language) {
    if (samples.size() < kShortestAlignment) throw Failure(Failure::Kind::tooShort);
    if (samples.size() > static_cast<size_t>(INT32_MAX)) throw Failure(Failure::Kind::decodeFailed);
    std::optional<Failure> failure;
    std::vector<AlignedWord> words;
    queue_.sync([&] {
        SpeechModelBackend::Params params;
        params.wordTimes = true;
        if ((failure = prepareLocked(language, params))) return;
        const auto segments = backend_->decode(samples.data(), static_cast<int>(samples.size()), params);
        if (!segments) {
            failure = Failure(Failure::Kind::decodeFailed);
            return;
        }
        for (const auto& s : *segments) {
            const QString text = trimmedSpacesAndTabs(s.text);
            if (text.isEmpty()) continue;
            const double start = std::max(0.0, s.start);
            words.push_back({text, start, std::max(s.end, start)});
        }
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i + 1].start > words[i].start) words[i].end = words[i + 1].start;
    });
    if (failure) throw *failure;
    return words;
}

std::vector<WhisperEngine::AlignedWord> WhisperEngine::align(const QString& file, const QString& language) {
    const auto samples = pcm16k(file);
    if (!samples) throw Failure(Failure::Kind::decodeFailed);
    return align(*samples, language);
}

void WhisperEngine::beginStream(const QString& language, const QStringList& vocabulary,
                                const std::optional<QString>& style) {
    std::optional<Failure> failure;
    liveQueue().sync([&] {
        SpeechModelBackend::Params params;
        if ((failure = loadLiveLocked())) return;
        params.language = decodeLanguage(language);
        if (!live().languages().contains(params.language)) {
            failure = Failure(Failure::Kind::languageUnavailable, params.language);
            return;
        }
        params.prompt = promptOf(glossaryLine(vocabulary), std::nullopt, style);
        params.vocabulary = vocabulary;
        if (!live().beginStream(params)) {
            failure = Failure(Failure::Kind::decodeFailed);
            return;
        }
        std::lock_guard<std::mutex> g(headLock_);
        streamed_.clear();
        lastPass_.reset();
        streamLanguage_ = params.language;
        streamOpen_ = true;
        streamedCount_ = 0;
    });
    if (failure) throw *failure;
}

bool WhisperEngine::feedStream(const std::vector<float>& samples) {
    bool ok = false;
    liveQueue().sync([&] {
        const auto began = std::chrono::steady_clock::now();
        ok = liveLoaded() && live().feedStream(samples.data(), static_cast<int>(samples.size()));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (!ok) {
            // The stream is over (its recogniser stopped, hung or died): the
            // take's decode waits for nothing more of it, and goes on after
            // what its windows had committed.
            keepHead(liveLoaded() ? live().lastStreamHead() : std::nullopt);
            return;
        }
        std::lock_guard<std::mutex> g(headLock_);
        streamed_.insert(streamed_.end(), samples.begin(), samples.end());
        streamedCount_ = streamed_.size();
        if (seconds >= kPassSeconds) lastPass_ = Pass{began, streamed_.size(), seconds};
    });
    return ok;
}

QString WhisperEngine::streamText() {
    QString text;
    liveQueue().sync([&] {
        if (liveLoaded()) text = live().streamText().trimmed();
    });
    return text;
}

std::optional<WhisperEngine::Decode> WhisperEngine::endStream() {
    std::optional<Decode> result;
    liveQueue().sync([&] {
        if (!liveLoaded()) return;
        const auto segments = live().endStream();
        if (segments) result = summarise(*segments);
        // Kept even when the end failed: what the windows committed.
        keepHead(live().lastStreamHead());
    });
    if (result) touchIdleTimer();
    return result;
}

void WhisperEngine::closeStream() {
    liveQueue().sync([&] { keepHead(liveLoaded() ? live().closeStream() : std::nullopt); });
}

bool WhisperEngine::heldIn(const std::vector<float>& samples, const QString& language) {
    const QString code = decodeLanguage(language);
    std::lock_guard<std::mutex> g(headLock_);
    const auto begins = [&](const std::vector<float>& held) {
        return !held.empty() && !samples.empty() && beginsAs(samples, held);
    };
    if (streamOpen_) return streamLanguage_ == code && begins(streamed_);
    return head_ && head_->language == code && begins(head_->samples);
}

// "; its last pass ...": where the speech of the take ended, and when the
// stream's last decoding pass began (before the take's decode asked for the
// stream), how much of the take it held and how long it ran.
QString WhisperEngine::lastPassLine(const std::vector<float>& samples, std::chrono::steady_clock::time_point asked) {
    std::optional<Pass> pass;
    {
        std::lock_guard<std::mutex> g(headLock_);
        pass = lastPass_;
    }
    if (!pass) return {};
    const std::vector<float> levels = SoundLevels::frames(samples);
    const float limit = levels.empty() ? 0.f : SoundLevels::soundingLimit(levels);
    size_t spoken = 0;
    for (size_t i = levels.size(); i-- > 0;)
        if (levels[i] >= limit) {
            spoken = i + 1;
            break;
        }
    const double before = std::chrono::duration<double>(asked - pass->began).count();
    return QString::asprintf(
        "; the speech ended at %.2fs; the stream's last pass, over its first %.2fs, began %.3fs %s the release's "
        "decode and ran %.3fs",
        double(spoken) / SoundLevels::framesPerSecond, double(pass->samples) / 16000.0, std::abs(before),
        before >= 0 ? "before" : "after", pass->seconds);
}

// On the live queue, once, as the stream ends: audio fed after a failed
// feed, or an end asked for after it, leaves the take the head that failure
// kept.
void WhisperEngine::keepHead(const std::optional<SpeechModelBackend::StreamHead>& head) {
    {
        std::lock_guard<std::mutex> g(headLock_);
        if (!streamOpen_) return;
        head_.reset();
        const bool windows = head && head->samples > 0 && !head->segments.empty();
        if (head && (windows || head->draft) && size_t(head->samples) <= streamed_.size()) {
            if (!head->draft) streamed_.resize(size_t(head->samples));
            head_ = Head{streamLanguage_, std::move(streamed_), size_t(head->samples), head->segments, head->draft};
        }
        streamed_ = {};
        noteUsed();
        streamOpen_ = false;
        streamedCount_ = 0;
    }
    streamClosed_.notify_all();
}

// The segments an ended stream decoded of the take's first samples, taken
// once; none when the take does not begin with exactly that audio.
std::optional<WhisperEngine::Head> WhisperEngine::takeHead(const std::vector<float>& samples, const QString& language) {
    std::lock_guard<std::mutex> g(headLock_);
    if (!head_ || head_->language != language || head_->covered >= samples.size() ||
        head_->samples.size() > samples.size() ||
        !std::equal(head_->samples.begin(), head_->samples.end(), samples.begin()))
        return std::nullopt;
    return std::exchange(head_, std::nullopt);
}
