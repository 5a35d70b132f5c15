// The whisper recogniser's replies: any bytes are read as a reply to a
// decode, a word-timed decode, a stream's end, a token count or a language
// detection, and what is accepted stays within what was asked (the first
// byte picks the request and the audio it had).
#include <QJsonDocument>
#include <cmath>
#include <cstdlib>

#include "FuzzSupport.h"
#include "recognition/WhisperReplies.h"

QUORLINE_FUZZ_INITIALIZE

namespace {

void checkSegments(const std::vector<SpeechModelBackend::Segment>& segments, qint64 samples) {
    const double latest = double(samples) / WhisperReplies::kSampleRate + WhisperReplies::kTimeSlackSeconds;
    for (const auto& s : segments) {
        if (!std::isfinite(s.start) || s.start < 0 || s.end < s.start || s.end > latest) std::abort();
        if (s.tokenLogprobs.empty() || s.tokenLogprobs.size() > size_t(WhisperReplies::kMostSegmentTokens))
            std::abort();
        for (const float p : s.tokenLogprobs)
            if (!std::isfinite(p) || p > 0) std::abort();
        if (!(s.noSpeechProb >= 0 && s.noSpeechProb <= 1)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int pick = data[0];
    const QJsonObject reply =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1))).object();
    const qint64 samples = qint64(pick >> 3) * WhisperReplies::kSampleRate;
    QString why;
    switch (pick % 5) {
    case 0:
    case 1: {
        const auto segments = WhisperReplies::segments(reply, pick % 5 == 1, samples, why);
        if (segments) checkSegments(*segments, samples);
        else if (why.isEmpty()) std::abort();
        break;
    }
    case 2: {
        const auto segments = WhisperReplies::segments(reply, false, samples, why);
        if (!segments) break;
        checkSegments(*segments, samples);
        const auto head = WhisperReplies::head(reply, *segments, samples, why);
        if (head && (head->samples < 0 || head->samples > samples || head->segments.size() > segments->size()))
            std::abort();
        break;
    }
    case 3: {
        const QString text = reply.value("text").toString();
        const auto tokens = WhisperReplies::tokens(reply, text, why);
        if (tokens && (*tokens < 0 || *tokens > text.toUtf8().size() + 8)) std::abort();
        break;
    }
    default: {
        const auto p = WhisperReplies::probabilities(reply, why);
        if (p)
            for (const auto& [code, value] : *p)
                if (!(value >= 0 && value <= 1)) std::abort();
    }
    }
    return 0;
}
