#include "platform/SystemSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>

#include "platform/LanguageIdentifier.h"
#include "platform/SerialQueue.h"
#include "platform/TextBreaks.h"

namespace {

const QString kPrefix = QStringLiteral("espeak-ng.");

std::mutex& libraryLock() {
    static std::mutex lock;
    return lock;
}

// What one rendering keeps while the library calls back (under the lock).
// Audio is held back until the word events up to it are known, so that a word
// the library passed over can still be announced where its audio begins.
struct RenderState {
    const SystemSynthesizer::Callbacks* callbacks = nullptr;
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
        if (s.callbacks->onAudio) s.callbacks->onAudio(s.held.data() + used, static_cast<int>(n), s.sampleRate);
        used += static_cast<size_t>(n);
        s.delivered = until;
    };
    while (!s.pending.empty() && s.pending.front().frame <= upTo) {
        handOn(s.pending.front().frame);
        const auto p = s.pending.front();
        s.pending.pop_front();
        if (s.callbacks->onWord) s.callbacks->onWord(p.location, p.length);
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
            if (s->callbacks->onWord) s->callbacks->onWord(p.location, p.length);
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

std::vector<SystemVoice> listVoices() {
    std::vector<SystemVoice> out;
    std::lock_guard<std::mutex> guard(libraryLock());
    if (initialised() <= 0) return out;
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    for (int i = 0; voices && voices[i]; ++i) {
        const espeak_VOICE* v = voices[i];
        const QString file = QString::fromUtf8(v->identifier ? v->identifier : "");
        // mb/ voices need MBROLA data that is not installed.
        if (file.isEmpty() || file.startsWith("mb/")) continue;
        // languages: a priority byte, then the name, repeated; the first is the main one.
        const char* languages = v->languages;
        QString language = languages && languages[0] ? QString::fromUtf8(languages + 1) : QString();
        SystemVoice voice;
        voice.identifier = kPrefix + file;
        voice.name = QString::fromUtf8(v->name ? v->name : "").replace('_', ' ');
        voice.language = SystemSynthesizer::localeCode(language);
        voice.gender = v->gender == 1 ? QStringLiteral("Male") : v->gender == 2 ? QStringLiteral("Female") : QString();
        out.push_back(voice);
    }
    return out;
}

}  // namespace

std::vector<SystemVoice> SystemVoice::all() {
    static const std::vector<SystemVoice> voices = listVoices();
    return voices;
}

std::optional<SystemVoice> SystemVoice::withIdentifier(const QString& identifier) {
    for (const SystemVoice& v : all())
        if (v.identifier == identifier) return v;
    return std::nullopt;
}

std::optional<SystemVoice> SystemVoice::installed(const QString& identifier, const Lookup& lookup) {
    if (!lookup) return std::nullopt;
    auto voice = lookup(identifier);
    if (voice && voice->identifier == identifier) return voice;
    return std::nullopt;
}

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

QString localeCode(const QString& espeakLanguage) {
    QStringList parts = espeakLanguage.split('-');
    if (parts.isEmpty() || parts.front().isEmpty()) return espeakLanguage;
    QString language = parts.front().toLower();
    // Mandarin and Cantonese are spoken forms of Chinese.
    QString region;
    if (language == "cmn") language = "zh", region = "CN";
    else if (language == "yue") language = "zh", region = "HK";
    for (int i = 1; i < parts.size() && region.isEmpty(); ++i) {
        const QString& p = parts[i];
        if (p.compare("x", Qt::CaseInsensitive) == 0) break;  // private use from here on
        if (p.size() == 2 && p.at(0).isLetter()) region = p.toUpper();
        else if (p.size() == 3 && p.at(0).isDigit()) region = p;
    }
    if (region.isEmpty()) region = LanguageIdentifier::likelyRegion(language);
    return region.isEmpty() ? language : language + "-" + region;
}

bool render(const QString& text, const QString& voiceIdentifier, float rate, const Callbacks& callbacks) {
    if (!voiceIdentifier.startsWith(kPrefix)) return false;
    const QByteArray file = voiceIdentifier.mid(kPrefix.size()).toUtf8();
    // The voice list is made outside the lock, before any callback can need it.
    SystemVoice::all();
    std::lock_guard<std::mutex> guard(libraryLock());
    const int sampleRate = initialised();
    if (sampleRate <= 0) return false;
    if (espeak_SetVoiceByName(file.constData()) != EE_OK) return false;
    espeak_SetParameter(espeakRATE, wordsPerMinute(rate), 0);
    RenderState state;
    state.callbacks = &callbacks;
    state.text = text;
    state.sampleRate = sampleRate;
    state.words = TextBreaks::words(text);
    current = &state;
    const QByteArray utf8 = text.toUtf8();
    espeak_ERROR result = espeak_Synth(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                       espeakCHARS_UTF8, nullptr, nullptr);
    current = nullptr;
    if (result != EE_OK) return false;
    if (callbacks.onAudio) callbacks.onAudio(nullptr, 0, sampleRate);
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
