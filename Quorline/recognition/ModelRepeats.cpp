#include "recognition/ModelRepeats.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "recognition/SoundLevels.h"

namespace {

using Segment = SpeechModelBackend::Segment;
using ModelRepeats::Cut;

// Letters a second of sounding audio holds at most when spoken briskly:
// fluent speech runs at 10 to 15.
constexpr double kBriskLetters = 18;
// Characters of Chinese or Japanese a second, spoken briskly: each is a
// syllable or a mora or two, and fluent speech runs at 5 to 8.
constexpr double kBriskSyllables = 12;

// How a character of a script written without blanks between its words is
// said: as a syllable (Han, kana) or as a letter (Thai and its neighbours).
enum class Unblanked { no, syllable, letter };

Unblanked unblanked(char32_t c) {
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Yi: return Unblanked::syllable;
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar: return Unblanked::letter;
    default:
        // The long-vowel mark belongs to both kana.
        return c == 0x30FC || c == 0xFF70 ? Unblanked::syllable : Unblanked::no;
    }
}

// A word of text between blanks, or a character of a script written without
// them (with the marks on it): its letters and digits (case aside), where it
// lies in the text with the marks after it, and whether a sentence ends with
// it. `letters`: how long it takes to say, in letters of a script written
// with blanks; `share`: how much of a word it is. Words in Chinese and
// Japanese run one to three characters, two on average, and in Thai about
// four letters.
struct Word {
    QString key;
    qsizetype from = 0, to = 0;
    bool endsSentence = false;
    double letters = 0, share = 1;
    bool unblanked = false;
};

char32_t codePointAt(const QString& text, qsizetype at) {
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[at], text[at + 1]);
    return text[at].unicode();
}
qsizetype afterCodePoint(const QString& text, qsizetype at) { return at + (codePointAt(text, at) > 0xFFFF ? 2 : 1); }

Unblanked unblankedAt(const QString& text, qsizetype at) {
    const char32_t c = codePointAt(text, at);
    return QChar::isLetterOrNumber(c) ? unblanked(c) : Unblanked::no;
}

bool endsSentence(const QString& text, qsizetype from, qsizetype to) {
    static const QString closers = QStringLiteral("\"')]»”’」』）】");
    static const QString enders = QStringLiteral(".!?…。！？");
    qsizetype last = to - 1;
    while (last > from && closers.contains(text[last])) --last;
    return enders.contains(text[last]);
}

// The words of the text from `at` to `end`, which holds no blank: a run of
// a script written with blanks is one word, a character of one without them
// one of its own; punctuation between them goes with the one before.
void wordsOfPiece(const QString& text, qsizetype at, qsizetype end, std::vector<Word>& out) {
    const size_t first = out.size();
    qsizetype from = at;  // the next word's start: punctuation before the piece's first goes with it
    while (at < end) {
        qsizetype to = at;
        Word w;
        if (const Unblanked kind = unblankedAt(text, at); kind != Unblanked::no) {
            to = afterCodePoint(text, at);
            while (to < end && QChar::isMark(codePointAt(text, to))) to = afterCodePoint(text, to);
            w.key = text.mid(at, to - at);
            w.letters = kind == Unblanked::syllable ? kBriskLetters / kBriskSyllables : 1;
            w.share = kind == Unblanked::syllable ? 0.5 : 0.25;
            w.unblanked = true;
        } else {
            while (to < end && unblankedAt(text, to) == Unblanked::no) to = afterCodePoint(text, to);
            for (const QChar c : text.mid(at, to - at).toCaseFolded())
                if (c.isLetterOrNumber()) w.key += c;
            if (out.size() > first) {
                // What comes before its first letter ends the character
                // before, but for an opening quote or bracket and on.
                static const QString openers = QStringLiteral("([«“‘「『（【");
                qsizetype letter = at;
                while (letter < to && !QChar::isLetterOrNumber(codePointAt(text, letter)) &&
                       !openers.contains(text[letter]))
                    letter = afterCodePoint(text, letter);
                out.back().to = letter;
                out.back().endsSentence = endsSentence(text, out.back().from, letter);
                from = letter;
            }
            w.letters = double(w.key.size());
        }
        at = to;
        if (w.key.isEmpty()) continue;
        w.from = from;
        w.to = to;
        w.endsSentence = endsSentence(text, from, to);
        out.push_back(std::move(w));
        from = to;
    }
}

std::vector<Word> wordsIn(const QString& text) {
    std::vector<Word> out;
    for (qsizetype at = 0; at < text.size();) {
        while (at < text.size() && text[at].isSpace()) ++at;
        const qsizetype from = at;
        while (at < text.size() && !text[at].isSpace()) ++at;
        wordsOfPiece(text, from, at, out);
    }
    return out;
}

// What was cut: its text, and how many words and characters written without
// blanks it holds.
Cut cutOf(QString text, std::vector<Word>::const_iterator from, std::vector<Word>::const_iterator to, double start,
          double seconds) {
    Cut cut{std::move(text), 0, 0, start, seconds};
    for (auto w = from; w != to; ++w) ++(w->unblanked ? cut.characters : cut.words);
    return cut;
}

// The take's frame levels: how much of the audio between two times sounds
// against the whole take.
class Levels {
public:
    explicit Levels(const std::vector<float>& levels) {
        if (levels.empty()) return;
        const float limit = SoundLevels::soundingLimit(levels);
        sounding_.reserve(levels.size() + 1);
        sounding_.push_back(0);
        for (const float l : levels) sounding_.push_back(sounding_.back() + (l >= limit ? 1 : 0));
    }
    bool known() const { return !sounding_.empty(); }
    size_t sounding(double start, double end) const {
        const double perSecond = SoundLevels::framesPerSecond, frames = double(sounding_.size() - 1);
        const size_t from = size_t(std::clamp(start * perSecond, 0.0, frames));
        const size_t to = size_t(std::clamp(std::ceil(end * perSecond), double(from), frames));
        return sounding_[to] - sounding_[from];
    }
    bool holdsSpeech(double start, double end) const { return !known() || sounding(start, end) > 0; }

private:
    std::vector<size_t> sounding_;  // of the frames before each
};

// The words' keys as numbers, the same for the same key.
std::vector<int> idsOf(const std::vector<Word>& words) {
    QHash<QString, int> known;
    std::vector<int> ids;
    ids.reserve(words.size());
    for (const Word& w : words) {
        const auto found = known.constFind(w.key);
        ids.push_back(found != known.cend() ? *found : int(known.size()));
        if (found == known.cend()) known.insert(w.key, ids.back());
    }
    return ids;
}

// How many times the n words from i come back to back.
size_t copiesAt(const std::vector<int>& ids, size_t i, size_t n) {
    size_t times = 1;
    while (i + (times + 1) * n <= ids.size() &&
           std::equal(ids.begin() + long(i), ids.begin() + long(i + n), ids.begin() + long(i + times * n)))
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

// How many words the words from `from` to `to` are, each its share.
double sharesOf(const std::vector<Word>& words, size_t from, size_t to) {
    double share = 0;
    for (size_t k = from; k < to; ++k) share += words[k].share;
    return share;
}

// How many words the n from i come to. Characters written without blanks
// that are one shorter piece over again count as that piece: those
// languages write laughter, and words and phrases said twice (はは, ますます,
// 研究研究), as a syllable or two doubled.
double heft(const std::vector<Word>& words, const std::vector<int>& ids, size_t i, size_t n) {
    size_t piece = n;
    if (std::any_of(words.begin() + long(i), words.begin() + long(i + n), [](const Word& w) { return w.unblanked; }))
        for (size_t p = 1; p <= n / 2 && piece == n; ++p)
            if (n % p == 0 &&
                std::equal(ids.begin() + long(i), ids.begin() + long(i + n - p), ids.begin() + long(i + p)))
                piece = p;
    return sharesOf(words, i, i + piece);
}

// Within one segment: a sentence, or three words or more, written again back
// to back where the audio its copy falls on sounds under half as long as the
// first saying's (quiet, or far shorter). The recogniser times segments, not
// their words (outside alignment), so a word's time is its share of the
// segment's letters (a character of Chinese or Japanese as the letters said
// in its time): speech goes by at about so many letters a second, near
// enough to tell a copy over quiet from one over speech. A segment can run on
// over the quiet after its speech, which puts a second saying partly over
// quiet too: the copies are cut only where the sound over them all is too
// short to hold them, even spoken briskly.
Segment withinSegment(const Segment& s, const Levels& levels, std::vector<Cut>& cuts) {
    if (!levels.known()) return s;
    const std::vector<Word> words = wordsIn(s.text);
    const std::vector<int> ids = idsOf(words);
    std::vector<double> before(words.size() + 1, 0), shares(words.size() + 1, 0);
    for (size_t k = 0; k < words.size(); ++k) {
        before[k + 1] = before[k] + words[k].letters;
        shares[k + 1] = shares[k] + words[k].share;
    }
    // How many words from each are that word: one character over and over
    // (laughter, a loop of the model's) is no phrase, found at once.
    std::vector<size_t> same(words.size() + 1, 0);
    for (size_t k = words.size(); k-- > 0;)
        same[k] = k + 1 < words.size() && ids[k + 1] == ids[k] ? same[k + 1] + 1 : 1;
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
            if (shares[i + n] - shares[i] < 2 || (words[i].unblanked && same[i] >= n)) continue;
            const size_t times = copiesAt(ids, i, n);
            if (times < 2) continue;
            // Long enough not to be chance: three words, or a sentence of
            // two. For Chinese or Japanese that is six characters, or a
            // sentence of four: fewer are a word or two said again, and
            // those languages double words as they speak.
            const double phrase = heft(words, ids, i, n);
            if (phrase < 3 && !(phrase >= 2 && isSentence(words, i, n))) continue;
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
        cuts.push_back(cutOf(s.text.mid(words[from].from, at - words[from].from), words.begin() + long(from),
                             words.begin() + long(to), timeAt(from), timeAt(to) - timeAt(from)));
    }
    kept.text += s.text.mid(at);
    return kept;
}

// Whether a segment's words are what the segment before said (two words or
// more, four characters of Chinese or Japanese), or its last three words or
// more, once or more times over.
bool copiesOfWhatCameBefore(const std::vector<Word>& words, const std::vector<Word>& said) {
    const auto same = [](const Word& a, const Word& b) { return a.key == b.key; };
    const std::vector<int> ids = idsOf(words);
    for (size_t n = 2; n <= words.size(); ++n) {
        if (words.size() % n != 0) continue;
        const auto unit = words.begin(), end = words.begin() + long(n);
        const bool whole = n == said.size() && std::equal(unit, end, said.begin(), same);
        const bool last = n < said.size() && std::equal(unit, end, said.end() - long(n), same);
        if (!whole && !last) continue;
        if (heft(words, ids, 0, n) < (whole ? 2 : 3)) continue;
        if (copiesAt(ids, 0, n) == words.size() / n) return true;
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
    std::vector<Word> said;
    for (size_t i = 0; i < segments.size(); ++i) {
        std::vector<Word> words = wordsIn(segments[i].text);
        if (words.empty()) continue;
        if (before) {
            const auto& first = segments[*before];
            const bool again = copiesOfWhatCameBefore(words, said);
            const double firstTook =
                (first.end - first.start) * sharesOf(words, 0, words.size()) / sharesOf(said, 0, said.size());
            const double took = segments[i].end - segments[i].start;
            if (again && (took < 0.5 * firstTook || !levels.holdsSpeech(segments[i].start, segments[i].end))) {
                cut[i] = true;
                continue;
            }
        }
        before = i;
        said = std::move(words);
    }
    return cut;
}

}  // namespace

QString ModelRepeats::amount(const Cut& cut) {
    const auto count = [](int n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    if (!cut.characters) return count(cut.words, "word", "words");
    if (!cut.words) return count(cut.characters, "character", "characters");
    return count(cut.words, "word", "words") + QStringLiteral(" and ") +
           count(cut.characters, "character", "characters");
}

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
            const std::vector<Word> words = wordsIn(s.text);
            out.cuts.push_back(cutOf(s.text.trimmed(), words.begin(), words.end(), s.start, s.end - s.start));
            continue;
        }
        out.cuts.insert(out.cuts.end(), within[i].begin(), within[i].end());
        out.segments.push_back(std::move(trimmed[i]));
    }
    return out;
}
