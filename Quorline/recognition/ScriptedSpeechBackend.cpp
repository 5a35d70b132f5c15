/*
 * Answers each call of the speech model interface from a script the checks fill in, and records
 * what was asked. Script fields are read and written under the lock, while the stream's own state
 * is kept outside it. A stream only counts its samples; ending it goes through decode, so streamed
 * and whole takes draw on the same queue of answers.
 */
#include "recognition/ScriptedSpeechBackend.h"

#include <QRegularExpression>
#include <chrono>
#include <thread>

QString ScriptedSpeechBackend::modelPath() const {
    std::lock_guard<std::mutex> g(lock);
    return script.modelPath;
}

bool ScriptedSpeechBackend::modelPresent() const {
    std::lock_guard<std::mutex> g(lock);
    return script.present;
}

QStringList ScriptedSpeechBackend::languages() const {
    std::lock_guard<std::mutex> g(lock);
    return script.languages;
}

// Failed attempts are counted too.
bool ScriptedSpeechBackend::load() {
    std::lock_guard<std::mutex> g(lock);
    ++script.loadCount;
    return script.present && script.loads;
}

void ScriptedSpeechBackend::unload() {
    std::lock_guard<std::mutex> g(lock);
    ++script.unloadCount;
}

std::optional<std::vector<SpeechModelBackend::Segment>> ScriptedSpeechBackend::decode(const float*, int count,
                                                                                      const Params& params) {
    // Copied out so that the sleep below runs without the lock, leaving the checks free to read
    // the script meanwhile.
    double takes = 0;
    {
        std::lock_guard<std::mutex> g(lock);
        script.asked.push_back(params);
        script.sampleCounts.push_back(count);
        takes = script.decodeSeconds;
    }
    // Asked at once, answered after the decode's time.
    if (takes > 0) std::this_thread::sleep_for(std::chrono::duration<double>(takes));
    std::lock_guard<std::mutex> g(lock);
    // Asked once, after the wait and before the queue is touched, so an aborted decode leaves its
    // answer for the next one. The callback runs with the lock held and must not take it.
    if (params.abort && params.abort()) return std::nullopt;
    if (script.decodes.empty()) return script.fallback;
    // A queued nullopt plays a failed decode, which differs from an empty queue.
    auto next = script.decodes.front();
    script.decodes.pop_front();
    return next;
}

std::optional<std::map<QString, float>> ScriptedSpeechBackend::languageProbabilities(const float*, int count, bool) {
    std::lock_guard<std::mutex> g(lock);
    ++script.detectCount;
    script.sampleCounts.push_back(count);
    // Also called under the lock, so the function must not take it again.
    if (script.detect) return script.detect(count);
    return script.probabilities;
}

int ScriptedSpeechBackend::countTokens(const QString& text) {
    // Whitespace-separated words stand for tokens; empty text has none.
    return static_cast<int>(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

bool ScriptedSpeechBackend::beginStream(const Params& params) {
    streaming_ = true;
    streamed_ = 0;
    streamParams_ = params;
    return true;
}

bool ScriptedSpeechBackend::feedStream(const float*, int count) {
    if (!streaming_) return false;
    // This count restarts with each stream; the script's runs on over all of them.
    streamed_ += count;
    std::lock_guard<std::mutex> g(lock);
    script.streamedSamples += count;
    return true;
}

bool ScriptedSpeechBackend::judgesSpeech() const {
    std::lock_guard<std::mutex> g(lock);
    return script.judgesSpeech;
}

QString ScriptedSpeechBackend::streamText() {
    std::lock_guard<std::mutex> g(lock);
    // Peeks at the first segment of the next answer without removing it, so endStream can still
    // return it.
    if (!streaming_ || script.decodes.empty() || !script.decodes.front() || script.decodes.front()->empty()) return {};
    return script.decodes.front()->front().text;
}

std::optional<std::vector<SpeechModelBackend::Segment>> ScriptedSpeechBackend::endStream() {
    if (!streaming_) return std::nullopt;
    streaming_ = false;
    // decode ignores the sample pointer, so an empty buffer can go with the stream's full count.
    std::vector<float> none;
    return decode(none.data(), streamed_, streamParams_);
}

SpeechModelBackend::Segment ScriptedSpeechBackend::said(const QString& text, float logprob, float noSpeech) {
    Segment s;
    s.text = text;
    s.noSpeechProb = noSpeech;
    const auto words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    s.tokenLogprobs.assign(static_cast<size_t>(words.size()), logprob);
    // Each word lasts 0.3 s: three words end at 0.9 s.
    s.end = 0.3 * static_cast<double>(words.size());
    return s;
}
