/*
 * Turns the recogniser's JSON replies into typed values, or into no value with the reason left in
 * `why`. Small checkers vet each number, and the readers for segments, stream heads, token counts
 * and language probabilities are built on them. A list, time or count that fails its check refuses
 * the whole reply, while an odd score falls back to a default or is clamped. `head` takes segments
 * that have been read already, and sends a draft back through the segment reader.
 */
#include "recognition/WhisperReplies.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <limits>

namespace WhisperReplies {

namespace {

// An integer within [low, high], or none (a fraction, text or a huge number too).
std::optional<qint64> count(const QJsonValue& v, qint64 low, qint64 high) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < double(low) || d > double(high)) return std::nullopt;
    // Cast only after the range test: converting a double that does not fit qint64 is undefined
    // behaviour.
    return qint64(d);
}

// Seconds from 0 to `latest`, both included; the caller has already added the slack to `latest`.
std::optional<double> time(const QJsonValue& v, double latest) {
    if (!v.isDouble()) return std::nullopt;
    const double t = v.toDouble();
    if (!std::isfinite(t) || t < 0 || t > latest) return std::nullopt;
    return t;
}

// Checked as the float it is kept in: a double beyond float's range would
// turn into an infinity there.
float number(const QJsonValue& v, float fallback) {
    // A missing or non-numeric value becomes the fallback here, so a score cannot refuse a reply.
    const double d = v.toDouble(fallback);
    return std::isfinite(d) && std::fabs(d) <= double(std::numeric_limits<float>::max()) ? float(d) : fallback;
}

}  // namespace

// With `wordTimes` each word becomes a segment of its own, carrying the noSpeech and looped values
// of the segment it came from. A reply without a segment list reads as an empty result, not as an
// error.
std::optional<std::vector<SpeechModelBackend::Segment>> segments(const QJsonObject& reply, bool wordTimes,
                                                                 qint64 audioSamples, QString& why) {
    const QJsonValue listValue = reply.value("segments");
    if (!listValue.isUndefined() && !listValue.isArray()) {
        why = QStringLiteral("its segments are not a list");
        return std::nullopt;
    }
    // 32000 samples are 2 seconds, so with the slack times up to 32 pass.
    const double latest = double(std::max<qint64>(0, audioSamples)) / kSampleRate + kTimeSlackSeconds;
    std::vector<SpeechModelBackend::Segment> out;
    for (const auto& item : listValue.toArray()) {
        if (!item.isObject()) {
            why = QStringLiteral("a segment is not an object");
            return std::nullopt;
        }
        const QJsonObject s = item.toObject();
        // Kept within what a probability (0 to 1) and a log-probability (at most 0) can be.
        const float noSpeech = std::clamp(number(s.value("noSpeech"), 0), 0.f, 1.f);
        const float logprob = std::min(number(s.value("logprob"), 0), 0.f);
        const bool looped = s.value("looped").toBool();
        if (wordTimes) {
            const QJsonValue words = s.value("words");
            if (!words.isUndefined() && !words.isArray()) {
                why = QStringLiteral("a segment's words are not a list");
                return std::nullopt;
            }
            for (const auto& w : words.toArray()) {
                // An item that is no object turns into an empty one, and its missing start then
                // refuses the reply.
                const QJsonObject o = w.toObject();
                const auto start = time(o.value("start"), latest), end = time(o.value("end"), latest);
                if (!start || !end) {
                    why = QStringLiteral("a word's time lies outside the audio");
                    return std::nullopt;
                }
                // The floor keeps the logarithm finite: a missing p reads as 0, is raised to 1e-6
                // and gives about -13.8. An end before its start is pulled up to the start below,
                // so no segment has a negative length.
                const double p = std::clamp(o.value("p").toDouble(), 1e-6, 1.0);
                out.push_back({o.value("text").toString(),
                               *start,
                               std::max(*start, *end),
                               noSpeech,
                               {float(std::log(std::isfinite(p) ? p : 1e-6))},
                               looped});
            }
            continue;
        }
        const QJsonValue given = s.value("tokens");
        // A missing count stands for one token, and a count of 0 is raised to 1 below, so the list
        // of log-probabilities is never empty. The upper bound also limits how much a reply can
        // make this process allocate. Five tokens with a mean of -0.3 become five entries of -0.3.
        const auto tokens = given.isUndefined() ? std::optional<qint64>(1) : count(given, 0, kMostSegmentTokens);
        if (!tokens) {
            why = QStringLiteral("a segment's token count is out of range");
            return std::nullopt;
        }
        const auto start = time(s.value("start"), latest), end = time(s.value("end"), latest);
        if (!start || !end) {
            why = QStringLiteral("a segment's time lies outside the audio");
            return std::nullopt;
        }
        // The server gives each segment's mean token log-probability.
        out.push_back({s.value("text").toString(), *start, std::max(*start, *end), noSpeech,
                       std::vector<float>(size_t(std::max<qint64>(1, *tokens)), logprob), looped});
    }
    return out;
}

std::optional<SpeechModelBackend::StreamHead> head(const QJsonObject& reply,
                                                   const std::vector<SpeechModelBackend::Segment>& segments,
                                                   qint64 fedSamples, QString& why) {
    // Bounded by the segments at hand, so that the iterator range copied below stays inside the
    // vector.
    const auto committed = count(reply.value("committed"), 0, qint64(segments.size()));
    // The head keeps its samples as an int, hence the second limit.
    const auto samples = count(reply.value("headSamples"), 0, std::min<qint64>(fedSamples, INT32_MAX));
    if (!committed || !samples) {
        why = committed ? QStringLiteral("its head covers more samples than the stream had")
                        : QStringLiteral("its committed count is out of range");
        return std::nullopt;
    }
    SpeechModelBackend::StreamHead head{
        int(*samples), std::vector<SpeechModelBackend::Segment>(segments.begin(), segments.begin() + *committed), {}};
    const QJsonValue draft = reply.value("draft");
    // A head without a draft is complete; only a malformed draft refuses it.
    if (draft.isUndefined()) return head;
    const QJsonObject d = draft.toObject();
    if (!draft.isObject() || !d.value("prompt").isString()) {
        why = QStringLiteral("its draft is not a prompt with segments");
        return std::nullopt;
    }
    // Qualified because the parameter `segments` hides the function. On failure the nested call
    // has already set `why`.
    auto draftSegments = WhisperReplies::segments(d, false, fedSamples, why);
    if (!draftSegments) return std::nullopt;
    head.draft = SpeechModelBackend::StreamHead::Draft{std::move(*draftSegments), d.value("prompt").toString()};
    return head;
}

std::optional<int> tokens(const QJsonObject& reply, const QString& text, QString& why) {
    // Five ASCII letters allow up to 13 tokens. Unlike a segment's count, a missing one is
    // refused.
    const auto n = count(reply.value("tokens"), 0, qint64(text.toUtf8().size()) + 8);
    if (!n) why = QStringLiteral("its token count is out of range");
    return n ? std::optional<int>(int(*n)) : std::nullopt;
}

std::optional<std::map<QString, float>> probabilities(const QJsonObject& reply, QString& why) {
    const QJsonValue value = reply.value("probabilities");
    if (!value.isObject()) {
        why = QStringLiteral("its probabilities are not an object");
        return std::nullopt;
    }
    std::map<QString, float> out;
    const QJsonObject p = value.toObject();
    for (auto it = p.begin(); it != p.end(); ++it) {
        // The default of -1 makes a value that is no number fail the range test.
        const double d = it.value().toDouble(-1);
        if (!std::isfinite(d) || d < 0 || d > 1) {
            why = QStringLiteral("a language's probability is not between 0 and 1");
            return std::nullopt;
        }
        out[it.key()] = float(d);
    }
    return out;
}

}  // namespace WhisperReplies
