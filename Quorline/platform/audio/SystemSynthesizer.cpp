#include "platform/audio/SystemSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>

#include "platform/audio/SystemVoices.h"
#include "platform/queues/SerialQueue.h"
#include "platform/text/TextBreaks.h"

namespace {

// What one rendering keeps while the library calls back (under the lock).
// Audio is held back until the word events up to it are known, so that a word
// the library passed over can still be announced where its audio begins.
// What the library produced, replayed to the callbacks once the lock is free.
struct Recorded {
    std::vector<int16_t> audio;  // empty: a word
    int location = 0, length = 0;
};

struct RenderState {
    std::vector<Recorded> out;
    QString text;
    int sampleRate = 22050;
    std::vector<int16_t> held;  // audio from frame `delivered` on
    long long delivered = 0;    // frames handed on so far
    struct Pending {
        long long frame;
        int location, length;
    };
    std::deque<Pending> pending;  // announcements whose audio has not been handed on
    std::vector<std::pair<int, int>> words;  // the text's words
    size_t nextWord = 0;
    int announcedEnd = 0;
    std::optional<std::pair<int, int>> lastRange;
    long long lastFrame = 0;
};
RenderState* current = nullptr;

// Words the library passed over before `loc` share the audio since the
// previous announcement up to `frame`, by their length, as the previous word does.
void queueSkipped(RenderState& s, int loc, long long frame) {
    std::vector<std::pair<int, int>> skipped;
    while (s.nextWord < s.words.size() && s.words[s.nextWord].first < loc) {
        const auto w = s.words[s.nextWord++];
        if (w.first >= s.announcedEnd && w.first + w.second <= loc) skipped.push_back(w);
    }
    if (skipped.empty()) return;
    const double previous = s.lastRange ? s.lastRange->second : 0;
    double total = previous;
    for (const auto& w : skipped) total += w.second;
    const long long from = s.lastRange ? s.lastFrame : 0;
    double before = previous;
    for (const auto& w : skipped) {
        s.pending.push_back({from + static_cast<long long>((frame - from) * (before / total)), w.first, w.second});
        before += w.second;
    }
}

void queueWord(RenderState& s, int loc, int len, long long frame) {
    if (s.lastRange && *s.lastRange == std::make_pair(loc, len)) return;  // the same word again
    frame = std::max(frame, s.lastFrame);
    queueSkipped(s, loc, frame);
    s.pending.push_back({frame, loc, len});
    while (s.nextWord < s.words.size() && s.words[s.nextWord].first < loc + len) ++s.nextWord;
    s.announcedEnd = std::max(s.announcedEnd, loc + len);
    s.lastRange = std::make_pair(loc, len);
    s.lastFrame = frame;
}

// Hands on the held audio up to frame `upTo`, each announcement at its frame.
void flush(RenderState& s, long long upTo) {
    upTo = std::min(upTo, s.delivered + static_cast<long long>(s.held.size()));
    size_t used = 0;
    auto handOn = [&](long long until) {
        const long long n = until - s.delivered;
        if (n <= 0) return;
        s.out.push_back({std::vector<int16_t>(s.held.begin() + static_cast<long>(used),
                                              s.held.begin() + static_cast<long>(used + static_cast<size_t>(n))),
                         0, 0});
        used += static_cast<size_t>(n);
        s.delivered = until;
    };
    while (!s.pending.empty() && s.pending.front().frame <= upTo) {
        handOn(s.pending.front().frame);
        const auto p = s.pending.front();
        s.pending.pop_front();
        s.out.push_back({{}, p.location, p.length});
    }
    handOn(upTo);
    s.held.erase(s.held.begin(), s.held.begin() + static_cast<long>(used));
}

int synthCallback(short* wav, int count, espeak_EVENT* events) {
    RenderState* s = current;
    if (!s) return 1;
    if (wav && count > 0) s->held.insert(s->held.end(), wav, wav + count);
    for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_WORD) continue;
        auto [loc, len] = SystemSynthesizer::utf16Range(s->text, e->text_position, e->length);
        // A blank is no word (the library reports one after some symbols it reads out).
        if (len > 0 && !s->text.mid(loc, len).trimmed().isEmpty())
            queueWord(*s, loc, len, static_cast<long long>(e->audio_position) * s->sampleRate / 1000);
    }
    if (!wav) {  // the end: words still unannounced share the audio after the last announcement
        const long long end = s->delivered + static_cast<long long>(s->held.size());
        queueSkipped(*s, static_cast<int>(s->text.size()) + 1, end);
        flush(*s, end);
        while (!s->pending.empty()) {
            const auto p = s->pending.front();
            s->pending.pop_front();
            s->out.push_back({{}, p.location, p.length});
        }
        return 0;
    }
    // Everything before the latest announcement is settled.
    flush(*s, s->lastFrame);
    return 0;
}

// Sample rate once initialised, -1 when the library cannot start. Call under the lock.
int initialised() {
    static int rate = [] {
        int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (r > 0) espeak_SetSynthCallback(&synthCallback);
        return r;
    }();
    return rate;
}

}  // namespace

namespace SystemSynthesizer {

int wordsPerMinute(float rate) {
    rate = std::clamp(rate, kMinimumRate, kMaximumRate);
    if (rate <= kDefaultRate)
        return static_cast<int>(espeakRATE_MINIMUM + (espeakRATE_NORMAL - espeakRATE_MINIMUM) * (rate / kDefaultRate) + 0.5f);
    return static_cast<int>(espeakRATE_NORMAL +
                            (espeakRATE_MAXIMUM - espeakRATE_NORMAL) * ((rate - kDefaultRate) / (kMaximumRate - kDefaultRate)) + 0.5f);
}

std::pair<int, int> utf16Range(const QString& text, int codePointPosition, int codePointLength) {
    // Walk code points; positions count from 1.
    const int n = static_cast<int>(text.size());
    int unit = 0, cp = 1;
    while (unit < n && cp < codePointPosition) {
        unit += (text.at(unit).isHighSurrogate() && unit + 1 < n && text.at(unit + 1).isLowSurrogate()) ? 2 : 1;
        ++cp;
    }
    if (codePointPosition < 1 || unit >= n) return {unit, 0};
    int end = unit;
    for (int k = 0; k < codePointLength && end < n; ++k)
        end += (text.at(end).isHighSurrogate() && end + 1 < n && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    return {unit, end - unit};
}

bool render(const QString& text, const QString& voiceIdentifier, float rate, const Callbacks& callbacks) {
    RenderState state;
    {
        std::lock_guard<std::mutex> guard(SystemVoices::engineLock());
        const int sampleRate = initialised();
        if (sampleRate <= 0) return false;
        if (voiceIdentifier.isEmpty() || espeak_SetVoiceByName(voiceIdentifier.toUtf8().constData()) != EE_OK) return false;
        espeak_SetParameter(espeakRATE, wordsPerMinute(rate), 0);
        state.text = text;
        state.sampleRate = sampleRate;
        state.words = TextBreaks::words(text);
        current = &state;
        const QByteArray utf8 = text.toUtf8();
        const espeak_ERROR result = espeak_Synth(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0,
                                                 POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        current = nullptr;
        if (result != EE_OK) return false;
    }
    for (const Recorded& r : state.out) {
        if (r.audio.empty()) {
            if (callbacks.onWord) callbacks.onWord(r.location, r.length);
        } else if (callbacks.onAudio) {
            callbacks.onAudio(r.audio.data(), static_cast<int>(r.audio.size()), state.sampleRate);
        }
    }
    if (callbacks.onAudio) callbacks.onAudio(nullptr, 0, state.sampleRate);
    if (callbacks.onFinish) callbacks.onFinish();
    return true;
}

void renderAsync(const QString& text, const QString& voiceIdentifier, float rate, Callbacks callbacks) {
    static SerialQueue* queue = new SerialQueue(QStringLiteral("quorline.systemvoice"));
    queue->async([text, voiceIdentifier, rate, callbacks = std::move(callbacks)] {
        if (!render(text, voiceIdentifier, rate, callbacks) && callbacks.onFinish) callbacks.onFinish();
    });
}

}  // namespace SystemSynthesizer
