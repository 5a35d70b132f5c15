// The text checks of a split take: scripts of letters and tables of common
// words, by which a part's decode is judged to be in its language or not.
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>

#include "recognition/LanguageSwitch.h"

namespace LanguageSwitch {

namespace {

using Range = std::pair<char32_t, char32_t>;

// Both ends of each range are inclusive. Having an entry here is what makes a language count as
// one with its own script. Japanese and Chinese share the Han ranges, so a text of Han alone
// passes as either.
const std::map<QString, std::vector<Range>>& scriptTable() {
    static const std::map<QString, std::vector<Range>> table = {
        {"ja", {{0x3040, 0x30FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}}},
        {"zh", {{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}}},
        {"ko", {{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xAC00, 0xD7A3}}},
        {"hi", {{0x0900, 0x097F}}},
        {"ru", {{0x0400, 0x04FF}}},
    };
    return table;
}

// Entries must be lower case and made of letters alone, since they are matched against the runs
// from letterWords(); an entry with a capital or an apostrophe could never be hit.
const std::map<QString, QSet<QString>>& wordTable() {
    static const std::map<QString, QSet<QString>> table = [] {
        const std::map<QString, QString> lists = {
            {"en", "the and to of is are was were you i we it that this for with but so be have has not can will just my "
                   "your our they what"},
            {"es", "el la los las de que y en un una por para con no es se lo pero todavía ya más muy así como del al hoy "
                   "mañana"},
            {"fr", "le la les de des du et un une est pas que qui pour dans sur avec mais on je nous vous il elle ce donc "
                   "encore très"},
            {"de", "der die das und ich ist nicht ein eine zu mit auf den dem des es wir sie noch habe hat aber weil sonst "
                   "wird für"},
            {"it", "il la le di che e un una per con non è sono ma mi ho del della lo gli dopo quindi però anche"},
            {"pt", "o a os as de que e um uma para com não é se do da no na mas eu já mais só vou agora"},
        };
        std::map<QString, QSet<QString>> sets;
        for (const auto& [code, list] : lists) {
            QSet<QString> words;
            for (const QString& w : list.split(u' ')) words.insert(w);
            sets[code] = words;
        }
        // Keeps every other set disjoint from the English one, so a single word cannot count for
        // both sides of a comparison. The other sets may still overlap: "la" is Spanish, French
        // and Italian.
        for (auto& [code, words] : sets)
            if (code != QLatin1String("en")) words.subtract(sets[QStringLiteral("en")]);
        return sets;
    }();
    return table;
}

// Combining marks and digits are not letters here. Devanagari vowel signs, for instance, are
// neither counted nor held against a text.
bool isLetter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other: return true;
    default: return false;
    }
}

bool inRanges(char32_t c, const std::vector<Range>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.second; });
}

// Points into the static table, so the result stays valid for the whole run of the program; null
// means the language has no script of its own here.
const std::vector<Range>* rangesOf(const QString& language) {
    auto it = scriptTable().find(language);
    return it == scriptTable().end() ? nullptr : &it->second;
}

const QSet<QString>* wordsOf(const QString& language) {
    auto it = wordTable().find(language);
    return it == wordTable().end() ? nullptr : &it->second;
}

// Maximal runs of letters of the lower-cased text.
std::vector<QString> letterWords(const QString& text) {
    std::vector<QString> words;
    QString run;
    for (const char32_t c : text.toLower().toUcs4()) {
        if (isLetter(c)) {
            run += QString::fromUcs4(&c, 1);
        } else if (!run.isEmpty()) {
            // Any other character ends the run, so "l'eau" gives "l" and "eau".
            words.push_back(run);
            run.clear();
        }
    }
    if (!run.isEmpty()) words.push_back(run);
    return words;
}

// The pieces between whitespace characters.
std::vector<QString> whitespaceWords(const QString& text) {
    std::vector<QString> words;
    QString piece;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c)) {
            if (!piece.isEmpty()) words.push_back(piece);
            piece.clear();
        } else {
            piece += QString::fromUcs4(&c, 1);
        }
    }
    if (!piece.isEmpty()) words.push_back(piece);
    return words;
}

// Counts occurrences, not distinct words: "und und" scores two.
int hits(const std::vector<QString>& words, const QSet<QString>& set) {
    return static_cast<int>(std::count_if(words.begin(), words.end(), [&](const QString& w) { return set.contains(w); }));
}

}  // namespace

namespace detail {
bool hasWordTable(const QString& language) { return wordsOf(language) != nullptr; }
}  // namespace detail

bool hasOwnScript(const QString& language) { return rangesOf(language) != nullptr; }

// True when at least half of the words that hold letters have a letter of the language's script.
// One such letter is enough, so a mixed word counts as own. For Russian, "ok это тест" has two of
// three words in script, and 4 >= 3 passes. Text without letters fails, as does any language
// without an entry in scriptTable().
bool writtenIn(const QString& text, const QString& language) {
    const auto* ranges = rangesOf(language);
    if (!ranges) return false;
    int withLetters = 0, inScript = 0;
    for (const QString& word : whitespaceWords(text)) {
        bool letter = false, own = false;
        for (const char32_t c : word.toUcs4()) {
            if (!isLetter(c)) continue;
            letter = true;
            if (inRanges(c, *ranges)) own = true;
        }
        // Numbers and bare punctuation say nothing about the language and stay out of both counts.
        if (!letter) continue;
        ++withLetters;
        if (own) ++inScript;
    }
    return withLetters > 0 && 2 * inScript >= withLetters;
}

// The first letter that falls in a listed range names the script, so Japanese text that opens with
// a Han character gives "Han". Scripts outside the list, such as Greek, give none.
std::optional<QString> foreignScript(const QString& text) {
    static const std::vector<std::pair<Range, const char*>> named = {
        {{0x1100, 0x11FF}, "Hangul"}, {{0x3130, 0x318F}, "Hangul"}, {{0xAC00, 0xD7A3}, "Hangul"},
        {{0x3040, 0x30FF}, "kana"},   {{0x3400, 0x4DBF}, "Han"},    {{0x4E00, 0x9FFF}, "Han"},
        {{0x0900, 0x097F}, "Devanagari"}, {{0x0400, 0x04FF}, "Cyrillic"},
    };
    for (const char32_t c : text.toUcs4()) {
        if (!isLetter(c)) continue;
        for (const auto& [range, name] : named)
            if (c >= range.first && c <= range.second) return QString::fromLatin1(name);
    }
    return std::nullopt;
}

// For a language without its own script, one letter from foreignScript()'s ranges is enough to
// disagree. The other languages never disagree here.
bool partDisagrees(const QString& text, const QString& language) {
    if (hasOwnScript(language)) return false;
    return foreignScript(text).has_value();
}

// Of the languages with a word table, only German and French pass. The wordsOf() test also
// guarantees the table that englishPartIsOther() dereferences without a check.
bool reachesLatinCheck(const QString& language) {
    return (language == QLatin1String("de") || language == QLatin1String("fr")) && !hasOwnScript(language) &&
           wordsOf(language);
}

bool englishPartIsOther(const QString& text, const QString& other, float englishLogprob, float otherLogprob) {
    if (!reachesLatinCheck(other)) return false;
    const auto words = letterWords(text);
    const int english = hits(words, *wordsOf(QStringLiteral("en")));
    const int theirs = hits(words, *wordsOf(other));
    // Both tests must hold. A tie in words goes to the other language, even at zero each, which
    // leaves the log probabilities to decide. English survives that test only by leading by more
    // than 0.25: -0.40 against -0.60 counts as the other language, -0.30 against -0.60 stays
    // English.
    return theirs >= english && englishLogprob - otherLogprob <= 0.25f;
}

// Weighs the text of the whole take against how much of its audio each language had, and returns
// the verdict with its reason. The first part that is not English picks the method: shares of
// letters for a language with its own script, counts of common words for one with a word table.
std::pair<bool, QString> keptAllCheck(const QString& text, const std::vector<Part>& parts) {
    long long total = 0;
    std::map<QString, long long> lengths;
    for (const Part& p : parts) {
        total += p.end - p.start;
        lengths[p.language] += p.end - p.start;
    }
    if (total <= 0) return {true, QStringLiteral("no audio")};
    std::map<QString, double> share;
    for (const auto& [code, length] : lengths) share[code] = static_cast<double>(length) / static_cast<double>(total);

    QString other;
    for (const Part& p : parts)
        if (p.language != QLatin1String("en")) {
            other = p.language;
            break;
        }
    if (other.isEmpty()) return {true, QStringLiteral("English only")};

    if (const auto* ranges = rangesOf(other)) {
        double weight = 0, scriptWeight = 0, latinWeight = 0;
        for (const char32_t c : text.toUcs4()) {
            if (!isLetter(c)) continue;
            // A Hangul syllable or Han character carries about as much as several Latin letters,
            // so plain counts would understate those languages. In "我想 buy milk" the two Han
            // characters weigh 6 and the Latin letters 7, a script share of 6/13.
            const double w = ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3400 && c <= 0x9FFF)) ? 3
                             : (c >= 0x3040 && c <= 0x30FF)                                  ? 2
                                                                                             : 1;
            weight += w;
            if (inRanges(c, *ranges)) scriptWeight += w;
            else if (c < 0x250) latinWeight += w;
        }
        // Also keeps the divisions below from dividing by zero.
        if (weight == 0) return {false, QStringLiteral("no letters")};
        const auto en = share.find(QStringLiteral("en"));
        // A language needs only 30% of its share of the audio. With 60% English and 40% Russian,
        // the text needs a Latin share of 0.18 and a Cyrillic share of 0.12. Without an English
        // part the Latin side expects zero and passes.
        const double englishExpect = 0.3 * (en == share.end() ? 0 : en->second);
        const double otherExpect = 0.3 * share[other];
        const double latinShare = latinWeight / weight, scriptShare = scriptWeight / weight;
        const bool latinOk = latinShare >= englishExpect, scriptOk = scriptShare >= otherExpect;
        const QString why = QString::asprintf("latin share %.3f %s %.3f, %s share %.3f %s %.3f", latinShare,
                                              latinOk ? "≥" : "<", englishExpect, other.toUtf8().constData(),
                                              scriptShare, scriptOk ? "≥" : "<", otherExpect);
        return {latinOk && scriptOk, why};
    }
    if (wordsOf(other)) {
        const auto words = letterWords(text);
        const double n = static_cast<double>(words.size());
        bool kept = true;
        QStringList lines;
        for (const auto& [code, s] : share) {  // the map walks the codes in ascending order
            const auto* set = wordsOf(code);
            // A language without a word table, such as a third one with its own script, neither
            // passes nor fails the take.
            if (!set) continue;
            const int found = hits(words, *set);
            // Expects one listed word in ten, scaled by the language's share of the audio. For 40
            // words split 60 to 40, that is 2.4 and 1.6, so two hits each.
            const int need = static_cast<int>(std::nearbyint(s * (n * 0.1)));  // ties to even
            // A need rounded down to zero still asks for one hit, so a short text must show some
            // trace of each language, and an empty text fails.
            const bool passes = need > 0 ? found >= need : found >= 1;
            kept = kept && passes;
            const int shown = std::max(need, 1);
            lines << code + " words " + QString::number(found) + (found < shown ? " < " : " ≥ ") + QString::number(shown);
        }
        return {kept, lines.join(QStringLiteral(", "))};
    }
    // With neither a script nor a word table there is nothing to judge by, so the take passes.
    return {true, other + " not checked"};
}

bool keptAll(const QString& text, const std::vector<Part>& parts) { return keptAllCheck(text, parts).first; }

}  // namespace LanguageSwitch
