// The pure word-time routines of the run synthesiser.
#include <QHash>
#include <QSet>
#include <algorithm>
#include <mutex>
#include <optional>

#include "core/Splitter.h"
#include "platform/text/TextBreaks.h"
#include "synthesis/RunSynthesizer.h"

namespace RunSynthesizer {
namespace {

// The coarsest result: one word over the whole text, lasting from 0 to the full duration.
// kokoroWords and appleWords fall back to it, so both give at least one word even for an empty
// text.
Word blockWord(const QString& text, int offset, double duration) {
    return Word{{offset, static_cast<int>(text.size())}, 0, duration};
}

bool trimmable(char32_t c) {
    return UnicodeFacts::isWhitespace(c) || c == '\n' || c == '\r' || UnicodeFacts::isPunctuation(c);
}

// Trims the two ends and leaves the inside alone: " don't," becomes "don't". It works on whole
// code points, so a character that takes two UTF-16 units is tested once and not cut in half. A
// word of nothing but punctuation comes back empty, and locate skips it.
QString trimmedToken(const QString& word) {
    const std::u32string scalars = word.toStdU32String();
    size_t a = 0, b = scalars.size();
    while (a < b && trimmable(scalars[a])) ++a;
    while (b > a && trimmable(scalars[b - 1])) --b;
    return QString::fromStdU32String(scalars.substr(a, b - a));
}

// One UTF-16 unit at a time, so half a surrogate pair is never a letter.
int firstLetterOrNumber(const QString& text, int from, int to) {
    for (int k = from; k < to; ++k)
        if (text.at(k).isLetterOrNumber()) return k;
    return -1;
}

}  // namespace

// wordSource reads these names back by calling this function, so a new source needs a case here
// and an entry in the loop there.
QString wordSourceName(WordSource source) {
    switch (source) {
        case WordSource::engine: return QStringLiteral("engine");
        case WordSource::aligned: return QStringLiteral("aligned");
        case WordSource::block: return QStringLiteral("block");
    }
    return {};
}

std::optional<WordSource> wordSource(const QString& name) {
    for (WordSource s : {WordSource::engine, WordSource::aligned, WordSource::block})
        if (wordSourceName(s) == name) return s;
    return std::nullopt;
}

// Finds the heard words in the text from left to right. Each search begins where the last match
// ended, so repeated words take successive places: "the", "the" in "the cat the" land at 0 and 8.
// A word that is not found is skipped and leaves the cursor where it was. Ranges come out shifted
// by offset, and times are capped at the duration.
std::vector<Word> locate(const std::vector<AlignedWord>& aligned, const QString& text, int offset, double duration) {
    std::vector<Word> out;
    int cursor = 0;
    for (const AlignedWord& w : aligned) {
        const QString token = trimmedToken(w.text);
        if (token.isEmpty() || cursor >= text.size()) continue;
        const qsizetype at = text.indexOf(token, cursor, Qt::CaseSensitive);
        if (at < 0) continue;
        out.push_back({{offset + static_cast<int>(at), static_cast<int>(token.size())}, std::min(duration, w.start),
                       std::min(duration, w.end)});
        cursor = static_cast<int>(at + token.size());
    }
    return out;
}

// Turns stretches of text that no word covers into words of their own, timed between their
// neighbours. In "one 22 two" at offset 0, with "one" ending at 0.4 and "two" starting at 0.9, the
// gap starts at 3, its first digit is at 4, and the new word is {4, 3} from 0.4 to 0.9. Empty
// input stays empty, which lets kokoroWords fall back to the block word.
std::vector<Word> fillGaps(const std::vector<Word>& words, const QString& text, int offset, double duration) {
    if (words.empty()) return words;
    std::vector<Word> out;
    int cursor = 0;
    double lastEnd = 0;
    for (const Word& w : words) {
        const int local = w.range.location - offset;
        if (cursor < local) {
            // The gap is cut at the end of the text, so a word range that begins beyond it cannot
            // make the scan read past the last unit. A gap of spaces and punctuation gives -1 and
            // adds no word.
            const int k = firstLetterOrNumber(text, cursor, std::min<int>(local, static_cast<int>(text.size())));
            // If the next word starts before the last one ended, the gap word gets zero length
            // instead of a negative one.
            if (k >= 0) out.push_back({{offset + k, local - k}, lastEnd, std::max(lastEnd, w.start)});
        }
        out.push_back(w);
        // Cursor and lastEnd move forward only, so a word that overlaps an earlier one does not
        // reopen text or time already used.
        cursor = std::max(cursor, local + w.range.length);
        lastEnd = std::max(lastEnd, w.end);
    }
    const int n = static_cast<int>(text.size());
    // What is left after the last word runs to the end of the audio.
    if (cursor < n) {
        const int k = firstLetterOrNumber(text, cursor, n);
        if (k >= 0) out.push_back({{offset + k, n - k}, lastEnd, std::max(lastEnd, duration)});
    }
    return out;
}

// Estimates times with no alignment: each unit gets a share of the duration by its length. Lengths
// 3 and 6 over 1.8 s give 0 to 0.6 and 0.6 to 1.8. Text between units is not counted, so the words
// follow each other without pauses. The result is empty when there are no units or the duration is
// not positive.
std::vector<Word> laidWords(const QString& text, int offset, double duration, const QString& locale) {
    const std::vector<std::pair<int, int>> units = TextBreaks::words(text, locale);
    int letters = 0;
    for (const auto& [start, length] : units) letters += length;
    std::vector<Word> out;
    if (letters == 0 || duration <= 0) return out;
    double at = 0;
    for (const auto& [start, length] : units) {
        const double span = duration * length / letters;
        out.push_back({{offset + start, length}, at, at + span});
        at += span;
    }
    return out;
}

namespace {
// failedRuns does not lock by itself; its callers hold this lock for as long as they use the map.
std::mutex failedLock;
// Runs in a row the speech model found nothing in, by language.
QHash<QString, int>& failedRuns() {
    static QHash<QString, int> runs;
    return runs;
}
}  // namespace

// Languages are keyed in lower case here and in both note functions, so "EN" and "en" share a
// count. An unknown language reads as 0 and is not added to the map.
bool alignmentFailedFor(const QString& language) {
    std::lock_guard<std::mutex> lock(failedLock);
    return failedRuns().value(language.toLower()) >= alignmentFailuresToStop;
}

void noteAlignmentFailed(const QString& language) {
    std::lock_guard<std::mutex> lock(failedLock);
    ++failedRuns()[language.toLower()];
}

// Dropping the entry ends the row: after two failures, a success and one more failure, the count
// is 1.
void noteAlignmentWorked(const QString& language) {
    std::lock_guard<std::mutex> lock(failedLock);
    failedRuns().remove(language.toLower());
}

namespace {
// Guards alignRate, which stays empty until the first measured run.
std::mutex paceLock;
std::optional<double> alignRate;  // seconds of alignment per second of audio, smoothed
constexpr double alignSmoothing = 0.3;
}  // namespace

// Tells whether an alignment is expected to finish in the time left. The work is the measured
// rate, or the preset one before any measure, times the audio length; the margin scales it and the
// slack is added on top. An unknown time left counts as too little, and a negative audio length as
// zero.
bool alignmentKeepsUp(std::optional<double> secondsLeft, double audioSeconds) {
    if (!secondsLeft) return false;
    std::lock_guard<std::mutex> lock(paceLock);
    const double work = alignRate.value_or(alignmentSecondsPerSecond) * std::max(0.0, audioSeconds);
    return *secondsLeft >= alignmentMargin * work + alignmentSlack;
}

void noteAlignmentTook(double seconds, double audioSeconds) {
    if (audioSeconds <= 0 || seconds < 0) return;
    std::lock_guard<std::mutex> lock(paceLock);
    const double rate = seconds / audioSeconds;
    alignRate = alignRate ? *alignRate + alignSmoothing * (rate - *alignRate) : rate;
}

// Takes the best source there is: the engine's own words, then aligned ones, then the whole block.
// align is called only when the engine gave no words, and an empty function counts as no result.
// Engine words are returned as they are, without adding offset, so they must already count the way
// the caller expects.
TimedWords kokoroWords(const std::vector<Word>& engineWords, const QString& text, int offset, double duration,
                       const std::function<std::vector<AlignedWord>()>& align) {
    if (!engineWords.empty()) return {engineWords, WordSource::engine};
    std::vector<Word> words =
        fillGaps(locate(align ? align() : std::vector<AlignedWord>{}, text, offset, duration), text, offset, duration);
    if (!words.empty()) return {words, WordSource::aligned};
    return {{blockWord(text, offset, duration)}, WordSource::block};
}

// Recuts timed words at the word breaks of the text when it contains an unspaced script; other
// texts keep their words. Each word's time is shared among the units it overlaps, and units that
// no word touches are left out.
std::vector<Word> splitterWords(const std::vector<Word>& words, const QString& text, int offset,
                                const QString& locale) {
    if (words.empty() || std::none_of(text.begin(), text.end(), [](QChar c) { return Splitter::isUnspacedScript(c.unicode()); }))
        return words;
    const std::vector<std::pair<int, int>> units = TextBreaks::words(text, locale);
    std::vector<std::optional<std::pair<double, double>>> spans(units.size());
    for (const Word& w : words) {
        // Units count from the start of the text, so the word's range is brought back by offset
        // before the two are compared.
        const int a = w.range.location - offset, b = w.range.end() - offset;
        int covered = 0;
        std::vector<size_t> over;
        for (size_t k = 0; k < units.size(); ++k) {
            const int lo = std::max(a, units[k].first), hi = std::min(b, units[k].first + units[k].second);
            if (hi > lo) {
                over.push_back(k);
                covered += hi - lo;
            }
        }
        // The time is shared by overlap length: a word over 0 to 4, lasting from 1.0 to 2.0, with
        // units of 1 and 3 gives 1.0 to 1.25 and 1.25 to 2.0.
        double at = w.start;
        for (size_t k : over) {
            const int lo = std::max(a, units[k].first), hi = std::min(b, units[k].first + units[k].second);
            const double until = at + (w.end - w.start) * (hi - lo) / std::max(covered, 1);
            auto& span = spans[k];
            // A unit shared by several words spans them all: parts from 0.2 to 0.5 and from 0.5 to
            // 0.9 become 0.2 to 0.9.
            span = span ? std::make_pair(std::min(span->first, at), std::max(span->second, until)) : std::make_pair(at, until);
            at = until;
        }
    }
    std::vector<Word> out;
    for (size_t k = 0; k < units.size(); ++k)
        if (spans[k]) out.push_back({{offset + units[k].first, units[k].second}, spans[k]->first, spans[k]->second});
    return out.empty() ? words : out;
}

// Marks carry a start but no end, so each word lasts until the next mark, and the last until the
// end of the audio. Marks whose range does not fit the text are dropped, yet their start still
// ends the word before them.
std::vector<Word> appleWords(const std::vector<WordMark>& marks, const QString& text, int offset, double duration) {
    std::vector<Word> out;
    for (size_t i = 0; i < marks.size(); ++i) {
        const WordMark& m = marks[i];
        if (m.range.location == kNotFound || m.range.location < 0 || m.range.length < 0 ||
            static_cast<long long>(m.range.location) + m.range.length > text.size())
            continue;
        const double next = i + 1 < marks.size() ? marks[i + 1].start : duration;
        out.push_back({{offset + m.range.location, m.range.length}, m.start, std::max(m.start, next)});
    }
    if (out.empty()) return {blockWord(text, offset, duration)};
    Word& last = out.back();
    if (last.start < duration - lastMarkAtEnd) return out;
    // The voice reported the last word at the very end of its audio: give it time to be seen.
    const bool hasPrevious = out.size() > 1;
    const double mid = hasPrevious ? (out[out.size() - 2].start + duration) / 2 : 0;
    // The last word moves back to the later of two times: halfway between the previous start and
    // the end, or minLastWord before the end. With a previous start of 1.0 and a duration of 2.0,
    // halfway is 1.5. The next two lines keep it no later than reported and not below 0.
    double newStart = std::max(mid, duration - minLastWord);
    newStart = std::min(newStart, last.start);
    newStart = std::max(newStart, 0.0);
    if (hasPrevious) {
        Word& previous = out[out.size() - 2];
        // The previous word gives up the time the last one gained, so the two do not overlap, but
        // it does not end before its own start.
        previous.end = std::max(previous.start, newStart);
    }
    last.start = newStart;
    last.end = std::max(duration, newStart);
    return out;
}

// Carries marks on the spoken text over to the written text. Successive marks inside the same swap
// become one mark, with the first one's start and a range that covers them all, so a replaced
// piece is not marked again for each spoken word.
std::vector<WordMark> writtenMarks(const std::vector<WordMark>& marks, const SpokenText& spoken) {
    if (spoken.swaps.empty()) return marks;
    std::vector<WordMark> out;
    std::optional<size_t> previousSwap;
    for (const WordMark& m : marks) {
        std::optional<size_t> swap;
        if (m.range.location != kNotFound) {
            for (size_t i = 0; i < spoken.swaps.size(); ++i) {
                const TextRange& s = spoken.swaps[i].spoken;
                const int lo = std::max(s.location, m.range.location);
                const int hi = std::min(s.end(), m.range.end());
                // When a mark touches several swaps, the first in the list counts.
                if (hi - lo > 0) {
                    swap = i;
                    break;
                }
            }
        }
        const TextRange written = spoken.writtenRange(m.range);
        // Only neighbours are merged: a mark outside the swaps clears previousSwap, and two marks
        // without a swap stay apart.
        if (swap && previousSwap == swap && !out.empty()) {
            TextRange& r = out.back().range;
            const int lo = std::min(r.location, written.location);
            const int hi = std::max(r.end(), written.end());
            r = {lo, hi - lo};
        } else {
            out.push_back({written, m.start});
        }
        previousSwap = swap;
    }
    return out;
}

}  // namespace RunSynthesizer
