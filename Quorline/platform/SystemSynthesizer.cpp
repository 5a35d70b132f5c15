#include "platform/SystemSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>

#include "platform/LanguageIdentifier.h"
#include "platform/SerialQueue.h"

namespace {

const QString kPrefix = QStringLiteral("espeak-ng.");

std::mutex& libraryLock() {
    static std::mutex lock;
    return lock;
}

// What one rendering keeps while the library calls back (under the lock).
struct RenderState {
    const SystemSynthesizer::Callbacks* callbacks = nullptr;
    QString text;
    int sampleRate = 22050;
    long long delivered = 0;  // frames handed on so far
    struct Pending {
        long long frame;
        int location, length;
    };
    std::deque<Pending> pending;  // word events whose audio has not started yet
};
RenderState* current = nullptr;

void announceDue(RenderState& s, long long upTo) {
    while (!s.pending.empty() && s.pending.front().frame <= upTo) {
        auto p = s.pending.front();
        s.pending.pop_front();
        if (s.callbacks->onWord) s.callbacks->onWord(p.location, p.length);
    }
}

int synthCallback(short* wav, int count, espeak_EVENT* events) {
    RenderState* s = current;
    if (!s) return 1;
    for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_WORD) continue;
        auto [loc, len] = SystemSynthesizer::utf16Range(s->text, e->text_position, e->length);
        if (len <= 0) continue;
        long long frame = static_cast<long long>(e->audio_position) * s->sampleRate / 1000;
        s->pending.push_back({frame, loc, len});
    }
    std::stable_sort(s->pending.begin(), s->pending.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    if (!wav) {  // the end of the synthesis
        announceDue(*s, std::numeric_limits<long long>::max());
        return 0;
    }
    int at = 0;
    while (at < count) {
        announceDue(*s, s->delivered);
        int until = count;
        if (!s->pending.empty()) until = static_cast<int>(std::clamp<long long>(s->pending.front().frame - s->delivered + at, at + 1, count));
        if (s->callbacks->onAudio) s->callbacks->onAudio(reinterpret_cast<const int16_t*>(wav) + at, until - at, s->sampleRate);
        s->delivered += until - at;
        at = until;
    }
    announceDue(*s, s->delivered);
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
