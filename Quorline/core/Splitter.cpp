/*
 * Cuts a text into sentences and later maps the engine's timed words back onto it. sentences()
 * walks the text once and asks endsAt() at each position, which hands line feeds and full stops to
 * their own rules. locate() takes one such sentence with the engine's JSON entries and searches
 * forward through it, widening numbers to the token as written. Positions are UTF-16 units
 * throughout, and a sentence's offset turns local ones into positions in the whole text.
 */
#include "core/Splitter.h"

#include <QSet>

#include "core/TextUnits.h"
#include "platform/text/TextBreaks.h"

using namespace TextUnits;

namespace Splitter {

// Entries must be lower case and letters only: isSentenceEnd() lowers the run of letters before a
// stop and looks it up whole.
const QStringList& abbreviations() {
    static const QStringList v = {"mr",  "mrs", "ms",   "dr",   "prof", "sr",   "jr",     "st",  "vs",  "etc",
                                  "eg",  "ie",  "al",   "fig",  "no",   "vol",  "ch",     "pp",  "inc", "ltd",
                                  "co",  "corp", "dept", "univ", "approx", "est", "min", "max", "avg"};
    return v;
}

static const QSet<QString>& abbreviationSet() {
    static const QSet<QString> v(abbreviations().begin(), abbreviations().end());
    return v;
}

const QString& unconditionalEnds() {
    static const QString v = QString::fromUtf8("!?\uFF01\uFF1F\u3002\uFF61\u0964\u0965");
    return v;
}

const QString& closers() {
    static const QString v = QString::fromUtf8("\"')]}\u201D\u2019\u300D\u300F\uFF09\uFF3D\uFF5D\u3015\u3009\u300B\u3011");
    return v;
}

// The closers looked past after a full stop.
static bool isShortCloser(QChar c) {
    const char16_t u = c.unicode();
    return u == ')' || u == '"' || u == '\'' || u == ']' || u == '}';
}

static bool isUnconditionalEnd(QChar c) { return !c.isSurrogate() && unconditionalEnds().contains(c); }
static bool isCloser(QChar c) { return !c.isSurrogate() && closers().contains(c); }

static constexpr char16_t kFullwidthStop = 0xFF0E;

// Expects `i` at a full stop. The tests that keep a sentence open come first, and the look-ahead
// decides only what they leave undecided.
bool isSentenceEnd(const QString& text, int i) {
    const int n = static_cast<int>(text.size());
    // Decimal point: "3.14", "$1.2B".
    if (isNumberAt(text, i - 1) && isNumberAt(text, i + 1)) return false;
    // Initials: a capital with nothing, or no letter or digit, before it.
    if (isUppercaseAt(text, i - 1)) {
        if (!hasCharacter(text, i - 2)) return false;
        // "J. Smith" stays together because a blank precedes the J; in "USA." a letter precedes
        // the A, so the later tests decide.
        if (!isLetterAt(text, i - 2) && !isNumberAt(text, i - 2)) return false;
    }
    // Abbreviations: the letters right before the stop.
    int runStart = i;
    while (runStart > 0 && isLetterAt(text, runStart - 1)) --runStart;
    if (runStart < i && abbreviationSet().contains(text.mid(runStart, i - runStart).toLower())) return false;
    // Look ahead past blanks and closing quotes for a lower-case letter.
    int j = i + 1;
    while (j < n && !text.at(j).isSurrogate() && (isBlankOrNewline(text.at(j).unicode()) || isShortCloser(text.at(j))))
        ++j;
    if (!hasCharacter(text, j)) return true;
    // A stop with no blank after it takes the same test: "notes.txt" stays whole because the t is
    // lower case.
    return !isLowercaseAt(text, j);
}

// Columns a line takes, East Asian wide characters counting two.
static int columns(const QString& text, int from, int to) {
    int width = 0;
    for (int k = from; k < to; ++k) {
        const char16_t u = text.at(k).unicode();
        // A surrogate pair is counted once, at its high half, which lies outside the wide ranges
        // and so takes one column.
        if (QChar::isLowSurrogate(u)) continue;
        width += (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                         (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFF60)
                     ? 2
                     : 1;
    }
    return width;
}

// A list entry's mark at the start of a line: "-", "*", "+", "•", ">", or
// digits before "." or ")".
static bool opensListEntry(const QString& text, int j) {
    const char16_t u = text.at(j).unicode();
    if (u == '-' || u == '*' || u == '+' || u == 0x2022 || u == '>') return true;
    int k = j;
    while (k < text.size() && text.at(k).unicode() >= '0' && text.at(k).unicode() <= '9') ++k;
    // At least one digit is needed, and the mark must follow directly: "12) eggs" opens an entry,
    // "2024 was" does not.
    return k > j && k < text.size() && (text.at(k).unicode() == '.' || text.at(k).unicode() == ')');
}

// A line break inside a sentence (hard-wrapped prose, a mail, a licence) is a
// blank: a line feed ends a sentence only before a blank line, at the end of
// the text, before a list entry, or after a short line (a heading, a name)
// when the next line does not carry on in lower case.
static bool lineFeedEnds(const QString& text, int i) {
    // Measured in columns, not characters: before a capitalised line, a 12-letter heading ends at
    // its line feed, while 20 Hangul syllables make 40 columns and run on.
    static constexpr int kWrappedLine = 40;
    const int n = static_cast<int>(text.size());
    int j = i + 1;
    while (j < n && (text.at(j).unicode() == '\r' || isBlank(text.at(j).unicode()))) ++j;
    // Carriage returns were skipped above, so a blank line is recognised with "\r\n" breaks as
    // well.
    if (!hasCharacter(text, j) || isBlankOrNewline(text.at(j).unicode())) return true;
    if (opensListEntry(text, j)) return true;
    if (isLowercaseAt(text, j)) return false;
    // Measures the whole line, not just the part since the last sentence end, so a few words begun
    // late on a full line do not pass for a heading.
    int lineStart = i;
    while (lineStart > 0 && text.at(lineStart - 1).unicode() != '\n') --lineStart;
    return columns(text, lineStart, i) < kWrappedLine;
}

static bool endsAt(const QString& text, int i) {
    const QChar c = text.at(i);
    if (c.unicode() == '\n') return lineFeedEnds(text, i);
    if (isUnconditionalEnd(c)) return true;
    if (c.unicode() == '.') return isSentenceEnd(text, i);
    // Only the decimal test applies to the full-width stop; initials, abbreviations and lower case
    // after it are not looked at.
    if (c.unicode() == kFullwidthStop) return !(isNumberAt(text, i - 1) && isNumberAt(text, i + 1));
    return false;
}

// "Really?!) Yes." gives "Really?!) " at offset 0 and "Yes." at offset 10: marks, closers and
// blanks go with the sentence before them.
std::vector<SentencePtr> sentences(const QString& text) {
    std::vector<SentencePtr> out;
    const int n = static_cast<int>(text.size());
    int start = 0;
    auto flush = [&](int to) {
        const QString piece = text.mid(start, to - start);
        // A piece of blanks alone is dropped, yet `start` still moves past it, so later offsets
        // stay true to the whole text.
        if (!trimmedBlanksAndNewlines(piece).isEmpty()) out.push_back(std::make_shared<Sentence>(piece, start));
        start = to;
    };
    int i = 0;
    while (i < n) {
        if (!endsAt(text, i)) {
            ++i;
            continue;
        }
        ++i;
        // Closers and further marks stay with the end: "?!", "。」", "?)".
        for (;;) {
            while (i < n && isCloser(text.at(i))) ++i;
            if (i < n && isUnconditionalEnd(text.at(i))) {
                ++i;
                continue;
            }
            break;
        }
        while (isBlankOrNewlineAt(text, i)) ++i;
        flush(i);
    }
    // Text after the last end mark becomes a sentence of its own.
    if (start < n) flush(n);
    return out;
}

// --- Word timings -----------------------------------------------------------

bool isUnspacedScript(char16_t u) {
    // Blanks do not delimit words in these blocks, so writtenToken() refuses a token containing
    // them. Hangul syllables are not included.
    return (u >= 0x0E00 && u <= 0x0EFF) || (u >= 0x1000 && u <= 0x109F) || (u >= 0x1780 && u <= 0x17FF) ||
           (u >= 0x2E80 && u <= 0x2FDF) || (u >= 0x3000 && u <= 0x30FF) || (u >= 0x31F0 && u <= 0x31FF) ||
           (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

// The whole written token around a number the engine spelled out ("$5B",
// "$1,444/mo"), never reaching back before `floor`.
static std::optional<TextRange> writtenToken(TextRange around, const QString& text, int floor) {
    static const QString openers = QString::fromUtf8("([{\"'\u201C\u2018\u00AB");
    static const QString trailing = QString::fromUtf8(".,;:!?)]}\"'\u201D\u2019\u00BB\u2026");
    const int n = static_cast<int>(text.size());
    auto notBlank = [&](int k) { return text.at(k).isSurrogate() || !isBlankOrNewline(text.at(k).unicode()); };
    // Grows to the blanks on both sides, then trims punctuation, but never into `around`: for
    // "1,444" in "(about $1,444/mo)." the result is "$1,444/mo".
    int start = around.location;
    while (start > floor && notBlank(start - 1)) --start;
    int end = around.end();
    while (end < n && notBlank(end)) ++end;
    while (start < around.location && openers.contains(text.at(start))) ++start;
    while (end > around.end() && trailing.contains(text.at(end - 1))) --end;
    // Over 24 units, or with an unspaced script inside, the caller keeps the plain match instead.
    if (end - start > 24) return std::nullopt;
    for (int k = start; k < end; ++k) {
        const QChar c = text.at(k);
        if (c.isSurrogate() || isUnspacedScript(c.unicode())) return std::nullopt;
    }
    return TextRange{start, end - start};
}

// Widens to whole grapheme clusters: never half a surrogate pair, never a
// base letter without its marks.
static TextRange composed(TextRange r, const std::vector<int>& bounds) {
    // `bounds` must be ascending. With bounds 0, 1, 3, 4 the range 2 to 3 starts inside a cluster
    // and becomes 1 to 3.
    int start = r.location;
    int end = r.end();
    auto lo = std::upper_bound(bounds.begin(), bounds.end(), start);
    if (lo != bounds.begin()) start = *(lo - 1);
    auto hi = std::lower_bound(bounds.begin(), bounds.end(), end);
    if (hi != bounds.end()) end = *hi;
    return {start, end - start};
}

static bool hasNumeric(const QString& s) {
    for (int k = 0; k < s.size(); ++k) {
        // Halves of a pair are joined first, as a lone surrogate has no number category.
        char32_t c = s.at(k).unicode();
        if (s.at(k).isHighSurrogate() && k + 1 < s.size() && s.at(k + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s.at(k), s.at(k + 1));
            ++k;
        }
        if (QChar::isNumber(c)) return true;
    }
    return false;
}

// Entries must come in spoken order, since `cursor` only moves forward. In "It costs $5B now.",
// "5" is found at 10 and widened to "$5B" at 9; "billion" is not in the text, so it repeats that
// range with its own times, and "now" is then found at 13.
std::vector<Word> locate(const nlohmann::json& entries, const Sentence& sentence) {
    std::vector<Word> placed;
    if (!entries.is_array()) return placed;
    const QString& text = sentence.text;
    const int n = static_cast<int>(text.size());
    std::vector<int> bounds;
    int cursor = 0;
    std::optional<QString> lastText;
    bool carry = false;
    for (const nlohmann::json& e : entries) {
        if (!e.is_object()) continue;
        auto t = e.find("t"), s = e.find("s"), en = e.find("e");
        if (t == e.end() || s == e.end() || en == e.end()) continue;
        if (!t->is_string() || !s->is_number() || !en->is_number()) continue;
        const QString word = QString::fromStdString(t->get<std::string>());
        if (word.isEmpty()) continue;
        if (cursor >= n) break;
        const double startTime = s->get<double>();
        const double endTime = en->get<double>();
        const int found = static_cast<int>(text.indexOf(word, cursor, Qt::CaseInsensitive));
        // The limit of 40 units stops a word the engine spelled differently from matching far
        // ahead and carrying the cursor past everything between.
        if (found >= 0 && found - cursor <= 40) {
            if (bounds.empty()) bounds = TextBreaks::graphemeBoundaries(text);
            TextRange r = composed({found, static_cast<int>(word.size())}, bounds);
            carry = false;
            if (hasNumeric(word)) {
                if (auto token = writtenToken(r, text, cursor)) {
                    // Set only when the token is wider than the match, a sign that further spoken
                    // words may belong to it; it lasts until another word is found.
                    carry = !(*token == r);
                    r = *token;
                }
            }
            // Only the stored range gets the sentence offset; `r` and `cursor` stay local to the
            // sentence.
            placed.push_back({{r.location + sentence.offset, r.length}, startTime, endTime});
            cursor = r.end();
            lastText = word;
            continue;
        }
        // An unmatched word shares the previous range if it continues a widened number or repeats
        // the last word found; otherwise it gets no entry, so the result can be shorter than the
        // input.
        if ((carry || (lastText && word == *lastText)) && !placed.empty()) {
            placed.push_back({placed.back().range, startTime, endTime});
        } else {
            carry = false;
        }
    }
    return placed;
}

}  // namespace Splitter
