#include "recognition/ModelRepeats.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "recognition/SoundLevels.h"

namespace {

using Segment = SpeechModelBackend::Segment;
using ModelRepeats::Cut;

// A piece of text between blanks: its letters and digits (case aside), where
// it lies in the text, and whether a sentence ends with it.
struct Word {
    QString key;
    qsizetype from = 0, to = 0;
    bool endsSentence = false;
};

std::vector<Word> wordsIn(const QString& text) {
    static const QString closers = QStringLiteral("\"')]»”’");
    static const QString enders = QStringLiteral(".!?…。！？");
    std::vector<Word> out;
    for (qsizetype at = 0; at < text.size();) {
        while (at < text.size() && text[at].isSpace()) ++at;
        const qsizetype from = at;
        while (at < text.size() && !text[at].isSpace()) ++at;
        if (from == at) break;
        Word w{{}, from, at, false};
        for (const QChar c : text.mid(from, at - from).toCaseFolded())
            if (c.isLetterOrNumber()) w.key += c;
        qsizetype last = at - 1;
        while (last > from && closers.contains(text[last])) --last;
        w.endsSentence = enders.contains(text[last]);
        if (!w.key.isEmpty()) out.push_back(std::move(w));
    }
    return out;
}

QString keysOf(const QString& text) {
    QStringList keys;
    for (const Word& w : wordsIn(text)) keys << w.key;
    return keys.join(u' ');
}

// The take's frame levels: how much of the audio between two times sounds
// against the whole take.
class Levels {
public:
    explicit Levels(const std::vector<float>& levels)
        : levels_(levels), limit_(levels.empty() ? 0.f : SoundLevels::soundingLimit(levels)) {}
    bool known() const { return !levels_.empty(); }
    size_t sounding(double start, double end) const {
        const double perSecond = SoundLevels::framesPerSecond;
        const size_t from = size_t(std::clamp(start * perSecond, 0.0, double(levels_.size())));
        const size_t to = size_t(std::clamp(std::ceil(end * perSecond), double(from), double(levels_.size())));
        return size_t(std::count_if(levels_.begin() + long(from), levels_.begin() + long(to),
                                    [&](float l) { return l >= limit_; }));
    }
    bool holdsSpeech(double start, double end) const { return !known() || sounding(start, end) > 0; }

private:
    const std::vector<float>& levels_;
    float limit_;
};

// How many times the n words from i come back to back.
size_t copiesAt(const std::vector<Word>& words, size_t i, size_t n) {
    const auto same = [](const Word& a, const Word& b) { return a.key == b.key; };
    size_t times = 1;
    while (i + (times + 1) * n <= words.size() &&
           std::equal(words.begin() + long(i), words.begin() + long(i + n), words.begin() + long(i + times * n), same))
        ++times;
    return times;
}

// The n words from i are one whole sentence: they begin the text or follow
// one, and only the last ends one.
bool isSentence(const std::vector<Word>& words, size_t i, size_t n) {
    return (i == 0 || words[i - 1].endsSentence) && words[i + n - 1].endsSentence &&
           std::none_of(words.begin() + long(i), words.begin() + long(i + n - 1),
                        [](const Word& w) { return w.endsSentence; });
}

// Letters a second of sounding audio holds at most when spoken briskly:
// fluent speech runs at 10 to 15.
constexpr double kBriskLetters = 18;

// Within one segment: a sentence, or three words or more, written again back
// to back where the audio its copy falls on sounds under half as long as the
// first saying's (quiet, or far shorter). The recogniser times segments, not
// their words (outside alignment), so a word's time is its share of the
// segment's letters: speech goes by at about so many letters a second, near
// enough to tell a copy over quiet from one over speech. A segment can run on
// over the quiet after its speech, which puts a second saying partly over
// quiet too: the copies are cut only where the sound over them all is too
// short to hold them, even spoken briskly.
Segment withinSegment(const Segment& s, const Levels& levels, std::vector<Cut>& cuts) {
    if (!levels.known()) return s;
    const std::vector<Word> words = wordsIn(s.text);
    std::vector<double> before(words.size() + 1, 0);
    for (size_t k = 0; k < words.size(); ++k) before[k + 1] = before[k] + double(words[k].key.size());
    const auto timeAt = [&](size_t k) {
        return s.start + (s.end - s.start) * before[k] / std::max(1.0, before.back());
    };
    const auto sound = [&](size_t from, size_t to) { return double(levels.sounding(timeAt(from), timeAt(to))); };
    std::vector<std::pair<size_t, size_t>> gone;  // the words cut, [from, to)
    for (size_t i = 0; i < words.size();) {
        // The shortest phrase from here written again that the audio cannot
        // hold twice; a longer one where a shorter one was said twice.
        size_t ran = 0;
        for (size_t n = 2; !ran && i + 2 * n <= words.size(); ++n) {
            const size_t times = n >= 3 || isSentence(words, i, n) ? copiesAt(words, i, n) : 1;
            if (times < 2) continue;
            const double held = sound(i, i + times * n) / SoundLevels::framesPerSecond;
            if (held * kBriskLetters >= before[i + times * n] - before[i]) continue;
            const double first = sound(i, i + n);
            for (size_t j = 1; j < times; ++j) {
                const size_t from = i + j * n;
                if (sound(from, from + n) >= 0.5 * first) continue;
                if (!gone.empty() && gone.back().second == from) gone.back().second = from + n;
                else gone.emplace_back(from, from + n);
                ran = times * n;
            }
        }
        i += std::max<size_t>(ran, 1);
    }
    if (gone.empty()) return s;
    Segment kept = s;
    kept.text.clear();
    qsizetype at = 0;
    for (const auto& [from, to] : gone) {
        // The first saying stands, so a word comes before every cut: the
        // blank after it goes with the cut.
        kept.text += s.text.mid(at, words[from - 1].to - at);
        at = words[to - 1].to;
        cuts.push_back({s.text.mid(words[from].from, at - words[from].from), int(to - from), timeAt(from),
                        timeAt(to) - timeAt(from)});
    }
    kept.text += s.text.mid(at);
    return kept;
}

// Whether a segment's words are what the segment before said (two words or
// more), or its last three words or more, once or more times over.
bool copiesOfWhatCameBefore(const QString& key, const QString& said) {
    const QStringList words = key.split(u' ');
    for (qsizetype n = 2; n <= words.size(); ++n) {
        if (words.size() % n != 0) continue;
        const QString unit = QStringList(words.mid(0, n)).join(u' ');
        if (unit != said && (n < 3 || !said.endsWith(u' ' + unit))) continue;
        bool copies = true;
        for (qsizetype at = n; copies && at < words.size(); at += n) copies = words.mid(at, n) == words.mid(0, n);
        if (copies) return true;
    }
    return false;
}

// The segments that are the model writing again, back to back, what it had
// just written (the whole segment before, or the last three words or more
// of it, once or more) over audio that cannot hold a second saying: far
// shorter than the first took, or quiet.
std::vector<bool> wholeRepeats(const std::vector<Segment>& segments, const Levels& levels) {
    std::vector<bool> cut(segments.size(), false);
    std::optional<size_t> before;
    for (size_t i = 0; i < segments.size(); ++i) {
        const QString key = keysOf(segments[i].text);
        if (key.isEmpty()) continue;
        if (before && key.contains(u' ')) {
            const auto& first = segments[*before];
            const QString said = keysOf(first.text);
            const double words = double(key.count(u' ') + 1), saidWords = double(said.count(u' ') + 1);
            const bool again = copiesOfWhatCameBefore(key, said);
            const double firstTook = (first.end - first.start) * words / saidWords;
            const double took = segments[i].end - segments[i].start;
            if (again && (took < 0.5 * firstTook || !levels.holdsSpeech(segments[i].start, segments[i].end))) {
                cut[i] = true;
                continue;
            }
        }
        before = i;
    }
    return cut;
}

}  // namespace

ModelRepeats::Kept ModelRepeats::cut(const std::vector<Segment>& segments, const std::vector<float>& frameLevels) {
    const Levels levels(frameLevels);
    std::vector<Segment> trimmed;
    std::vector<std::vector<Cut>> within(segments.size());
    for (size_t i = 0; i < segments.size(); ++i) trimmed.push_back(withinSegment(segments[i], levels, within[i]));
    const std::vector<bool> whole = wholeRepeats(trimmed, levels);
    Kept out;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        if (whole[i]) {
            // Its repeats within go with it: one cut of what it said.
            out.cuts.push_back({s.text.trimmed(), int(wordsIn(s.text).size()), s.start, s.end - s.start});
            continue;
        }
        out.cuts.insert(out.cuts.end(), within[i].begin(), within[i].end());
        out.segments.push_back(std::move(trimmed[i]));
    }
    return out;
}
