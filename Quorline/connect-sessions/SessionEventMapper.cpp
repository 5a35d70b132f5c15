/*
 * Runs a small state machine for one session: most calls first check the phase, then change it and
 * return the messages to send, or an empty list when the call doesn't apply in that phase.
 * sentence() has to run before word(), because words are clipped to the sentence range it stores
 * and are dropped when there is none. Whichever of error() and end() runs first yields the closing
 * message, and the other then returns nothing.
 */
#include "connect-sessions/SessionEventMapper.h"

#include <algorithm>

#include "core/TextUnits.h"
#include "platform/text/TextBreaks.h"

namespace {

// Smallest gap between two progress events, in the unit of the `now` passed to word(); that is one
// second for a clock counting nanoseconds.
constexpr quint64 kProgressInterval = 1000000000ULL;
// Grapheme boundaries are looked for this far around a word, so a word in a
// huge sentence never costs a pass over the whole sentence.
constexpr int kClusterWindow = 64;

// Ranges are half-open, so {5, 10} and {12, 10} give {12, 3}. Ranges that merely touch give
// nothing, which means callers never receive an empty range.
std::optional<TextRange> intersect(TextRange a, TextRange b) {
    const int start = std::max(a.location, b.location);
    const int end = std::min(a.end(), b.end());
    if (end <= start) return std::nullopt;
    return TextRange{start, end - start};
}

// The index must lie inside the text; trimmed() clips its range first to guarantee that.
bool blankAt(const QString& text, int i) { return TextUnits::isBlankOrNewline(text.at(i).unicode()); }

}  // namespace

const QString& SessionEventMapper::waitingDetail() {
    static const QString text = QString::fromUtf8("Waiting for text…");
    return text;
}

SessionEventMapper::SessionEventMapper(QString sessionId, const QSet<QString>& capabilities)
    : sessionId_(std::move(sessionId)),
      wantsWords_(capabilities.contains(QStringLiteral("word-events"))),
      wantsSentences_(capabilities.contains(QStringLiteral("sentence-events"))),
      wantsProgress_(capabilities.contains(QStringLiteral("progress"))) {}

ConnectMessage SessionEventMapper::event(const char* type) const {
    return ConnectMessage{{"type", type}, {"sessionId", sessionId_}};
}

ConnectMessage SessionEventMapper::state(SessionPhase p, const std::optional<QString>& detail) const {
    ConnectMessage e = event("state");
    e[QStringLiteral("state")] = toString(p);
    // Without a detail the key is left out instead of being sent empty.
    if (detail) e[QStringLiteral("detail")] = *detail;
    return e;
}

SessionEventMapper::Events SessionEventMapper::accepted(const std::optional<JSONValue>& id,
                                                        const std::optional<QString>& detail,
                                                        std::optional<double> rate) {
    Events out;
    // Only a request that carried an id gets an "ok", and it goes ahead of the state so that the
    // client sees its answer first.
    if (id) {
        ConnectMessage ok = event("ok");
        ok[QStringLiteral("id")] = *id;
        out.push_back(std::move(ok));
    }
    phase = SessionPhase::loading;
    loadingDetail_ = detail;
    out.push_back(state(SessionPhase::loading, detail));
    if (rate) {
        ConnectMessage r = event("rate");
        r[QStringLiteral("rate")] = *rate;
        out.push_back(std::move(r));
    }
    return out;
}

SessionEventMapper::Events SessionEventMapper::playing() {
    if (phase != SessionPhase::loading && phase != SessionPhase::paused) return {};
    phase = SessionPhase::playing;
    waiting_ = false;
    return {state(SessionPhase::playing, std::nullopt)};
}

SessionEventMapper::Events SessionEventMapper::pause() {
    if (phase != SessionPhase::loading && phase != SessionPhase::playing) return {};
    // waiting_ is left alone here, so resume() can still tell that the session was short of text
    // when it was paused.
    phase = SessionPhase::paused;
    return {state(SessionPhase::paused, std::nullopt)};
}

SessionEventMapper::Events SessionEventMapper::resume(bool playingNow, const std::optional<QString>& engineDetail) {
    if (phase != SessionPhase::paused) return {};
    if (playingNow) {
        phase = SessionPhase::playing;
        waiting_ = false;
        return {state(SessionPhase::playing, std::nullopt)};
    }
    // Playback hasn't begun again, so the client is sent back to loading. Missing text takes
    // precedence over whatever the engine reports.
    phase = SessionPhase::loading;
    loadingDetail_ = waiting_ ? std::optional<QString>(waitingDetail()) : engineDetail;
    return {state(SessionPhase::loading, loadingDetail_)};
}

SessionEventMapper::Events SessionEventMapper::engineDetail(const std::optional<QString>& detail) {
    // Engine details count only while loading and not waiting for text. A missing detail doesn't
    // clear the one already shown, and an equal one is a repeat.
    if (phase != SessionPhase::loading || waiting_ || !detail || detail == loadingDetail_) return {};
    loadingDetail_ = detail;
    return {state(SessionPhase::loading, detail)};
}

SessionEventMapper::Events SessionEventMapper::waitingForText() {
    if (phase != SessionPhase::playing && phase != SessionPhase::loading) return {};
    phase = SessionPhase::loading;
    waiting_ = true;
    loadingDetail_ = waitingDetail();
    return {state(SessionPhase::loading, loadingDetail_)};
}

std::optional<TextRange> SessionEventMapper::trimmed(TextRange range, const QString& text) {
    // Clipping comes first because the loops below index the text directly. For the text "  Hi \n"
    // the range {0, 6} shrinks from both ends to {2, 2}.
    const auto inside = intersect(range, TextRange{0, static_cast<int>(text.size())});
    if (!inside) return std::nullopt;
    int start = inside->location;
    int end = inside->end();
    while (start < end && blankAt(text, start)) ++start;
    while (end > start && blankAt(text, end - 1)) --end;
    if (end <= start) return std::nullopt;
    return TextRange{start, end - start};
}

SessionEventMapper::Events SessionEventMapper::sentence(TextRange range, const QString& text) {
    if (phase == SessionPhase::ended) return {};
    // Forgetting the last word lets the same sentence and index count as new again, for instance
    // when the sentence is started over.
    lastWord_.reset();
    // Stored even when the client didn't ask for sentence events, since word() depends on it. A
    // blank sentence clears it, and words are then dropped until the next usable one.
    sentence_ = trimmed(range, text);
    if (!sentence_ || !wantsSentences_) return {};
    ++sentenceEvents_;
    ConnectMessage e = event("sentence");
    e[QStringLiteral("start")] = sentence_->location;
    e[QStringLiteral("end")] = sentence_->end();
    return {std::move(e)};
}

// Moves the start back to the last boundary at or before it and the end on to the first boundary
// at or after it. If "e" and a combining accent occupy 10 and 11, the range {10, 1} becomes {10,
// 2}. An edge with no such boundary stays where it was.
std::optional<TextRange> SessionEventMapper::widened(TextRange range, TextRange bounds, const QString& text) {
    // For the word {500, 5} in the sentence {100, 2000} only 436 to 569 is examined. The cuts
    // count from the start of that excerpt, hence `from + cut` below.
    const int from = std::max(bounds.location, range.location - kClusterWindow);
    const int to = std::min(bounds.end(), range.end() + kClusterWindow);
    const std::vector<int> cuts = TextBreaks::graphemeBoundaries(text.mid(from, to - from));
    int start = range.location;
    int end = range.end();
    for (const int cut : cuts) {
        if (from + cut <= range.location) start = from + cut;
        if (from + cut >= range.end()) {
            end = from + cut;
            break;
        }
    }
    return intersect(TextRange{start, end - start}, bounds);
}

SessionEventMapper::Events SessionEventMapper::word(TextRange range, int sentence, int index, const QString& text,
                                                    quint64 now) {
    if (phase == SessionPhase::ended || !sentence_) return {};
    // The playback repeats the word at every tick; only a new one counts.
    const std::pair<int, int> key{sentence, index};
    if (lastWord_ == key) return {};
    // Recorded before the checks below, so a word that yields nothing isn't worked through again
    // at every tick.
    lastWord_ = key;

    const auto clipped = intersect(range, *sentence_);
    if (!clipped) return {};
    // The stored range was measured against the text given to sentence(); clipping it to this text
    // keeps the offsets valid if the two differ.
    const auto bounds = intersect(*sentence_, TextRange{0, static_cast<int>(text.size())});
    if (!bounds) return {};
    const auto whole = widened(*clipped, *bounds, text);
    if (!whole) return {};
    const auto heard = trimmed(*whole, text);
    if (!heard) return {};

    Events out;
    if (wantsWords_) {
        ++wordEvents_;
        ConnectMessage e = event("word");
        e[QStringLiteral("start")] = heard->location;
        e[QStringLiteral("end")] = heard->end();
        out.push_back(std::move(e));
    }
    // Checked only when a new word arrives; the first one passes at once. After an event at
    // 5000000000, a word at 5900000000 adds none and one at 6000000000 does. The subtraction is
    // unsigned, so `now` must not run backwards.
    if (wantsProgress_ && (!lastProgressAt_ || now - *lastProgressAt_ >= kProgressInterval)) {
        lastProgressAt_ = now;
        ConnectMessage e = event("progress");
        e[QStringLiteral("offset")] = heard->end();
        out.push_back(std::move(e));
    }
    return out;
}

SessionEventMapper::Events SessionEventMapper::rate(double value) {
    if (phase == SessionPhase::ended) return {};
    ConnectMessage e = event("rate");
    e[QStringLiteral("rate")] = value;
    return {std::move(e)};
}

SessionEventMapper::Events SessionEventMapper::error(const QString& code, const QString& message,
                                                     const std::optional<QString>& detail) {
    if (phase == SessionPhase::ended) return {};
    // Set before the messages are built and returned, so a later end() adds no second "ended". The
    // client gets the error first and then the closing event.
    phase = SessionPhase::ended;
    ConnectMessage e = event("error");
    e[QStringLiteral("code")] = code;
    e[QStringLiteral("message")] = message;
    e[QStringLiteral("fatal")] = false;
    if (detail) e[QStringLiteral("detail")] = *detail;
    ConnectMessage ended = event("ended");
    ended[QStringLiteral("reason")] = "error";
    return {std::move(e), std::move(ended)};
}

SessionEventMapper::Events SessionEventMapper::end(const QString& reason, const std::optional<QString>& by) {
    if (phase == SessionPhase::ended) return {};
    phase = SessionPhase::ended;
    ConnectMessage e = event("ended");
    e[QStringLiteral("reason")] = reason;
    if (by) e[QStringLiteral("by")] = *by;
    return {std::move(e)};
}
