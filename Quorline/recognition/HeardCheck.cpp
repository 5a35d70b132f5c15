/*
 * Decides whether a transcript of synthesised speech matches the text that was to be spoken,
 * returning nothing for a match and a readable reason otherwise. Digits on both sides are first
 * turned into words, so "3" and "three" compare alike. The said text is then cut into units, and
 * the heard text into one stream of letters and a list of tokens whose offsets point into that
 * stream. Whole-text checks on length, negations and numbers come first; after them each unit is
 * searched for in order, tolerating small spelling differences. The lookup tables are built on
 * first use and do not change afterwards.
 */
#include "recognition/HeardCheck.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <span>

#include "platform/text/TextBreaks.h"

namespace HeardCheck {

// ---------------------------------------------------------------- tables

namespace {

// The position is the value: "zero" is at 0 and "twelve" at 12. digitWords() is built from these
// positions, so the order must hold.
const QStringList& numberWordList() {
    static const QStringList words = {"zero", "one", "two", "three", "four", "five", "six",
                                      "seven", "eight", "nine", "ten", "eleven", "twelve"};
    return words;
}

// Used by numbers() for languages without a word list of their own. units() does not consult it,
// so these words are matched there like ordinary ones.
const QSet<QString>& largerNumberWords() {
    static const QSet<QString> words = {"twenty",   "thirty",   "forty",    "fifty",     "hundred",
                                        "thousand", "thirteen", "fourteen", "fifteen",   "sixteen",
                                        "seventeen", "eighteen", "nineteen"};
    return words;
}

// "0" to "12" to the English word at the same position.
const std::map<QString, QString>& digitWords() {
    static const std::map<QString, QString> table = [] {
        std::map<QString, QString> t;
        for (int i = 0; i < numberWordList().size(); ++i) t[QString::number(i)] = numberWordList()[i];
        return t;
    }();
    return table;
}

// Native counting words, used before a Hangul syllable (3시 is 세 시).
const std::map<QString, QString>& koreanCountWords() {
    static const std::map<QString, QString> table = {
        {"1", QStringLiteral("한")},   {"2", QStringLiteral("두")},   {"3", QStringLiteral("세")},   {"4", QStringLiteral("네")},
        {"5", QStringLiteral("다섯")}, {"6", QStringLiteral("여섯")}, {"7", QStringLiteral("일곱")}, {"8", QStringLiteral("여덟")},
        {"9", QStringLiteral("아홉")}, {"10", QStringLiteral("열")},  {"11", QStringLiteral("열한")}, {"12", QStringLiteral("열두")},
    };
    return table;
}

// Indexed by digit value, so 三 must stay at position 3.
const QString& kanjiDigits() {
    static const QString digits = QStringLiteral("〇一二三四五六七八九");
    return digits;
}

const QString& cjkNumerals() {
    static const QString numerals = QStringLiteral("〇一二三四五六七八九十百千万两");
    return numerals;
}

// Holds several languages together, because negations() is not told which one it is reading.
const QSet<QString>& negationWords() {
    static const QSet<QString> words = {"not", "no",   "never",  "none",  "nothing", "nobody", "cannot", "ne",
                                        "pas", "jamais", "rien", "nicht", "nie",     "nunca",  "nada"};
    return words;
}

// All forms are counted under "kein", so hearing "keinen" for "keine" is no change in negation.
const QSet<QString>& keinForms() {
    static const QSet<QString> forms = {"kein", "keine", "keinen", "keinem", "keiner", "keines"};
    return forms;
}

// Words that begin with the syllables 안 or 못 without negating anything, such as the greeting 안녕.
// negations() skips a word that starts with one of these.
const QStringList& nonNegationPrefixes() {
    static const QStringList prefixes = {QStringLiteral("안녕"), QStringLiteral("안내"), QStringLiteral("안전"), QStringLiteral("안경"),   QStringLiteral("안심"),
                                         QStringLiteral("안에"), QStringLiteral("안의"), QStringLiteral("안으로"), QStringLiteral("안쪽"), QStringLiteral("못생")};
    return prefixes;
}

const QString& negationCharacters() {
    static const QString characters = QStringLiteral("不没別别未");
    return characters;
}

const QStringList& negationEndings() {
    static const QStringList endings = {QStringLiteral("ない"), QStringLiteral("ません")};
    return endings;
}

}  // namespace

const QSet<QString>& numberWords() {
    static const QSet<QString> words(numberWordList().begin(), numberWordList().end());
    return words;
}

const QSet<QString>& englishNegations() {
    static const QSet<QString> words = {"not", "no", "never", "none", "nothing", "nobody", "cannot"};
    return words;
}

const QSet<QString>& dateWords() {
    // May is left out on purpose: it is also a common verb.
    static const QSet<QString> words = {"monday",  "tuesday",  "wednesday", "thursday", "friday",   "saturday",
                                        "sunday",  "january",  "february",  "march",    "april",    "june",
                                        "july",    "august",   "september", "october",  "november", "december",
                                        "today",   "tomorrow", "yesterday", "tonight"};
    return words;
}

// Begins the spelling of a number that has no word here: 25 becomes "digitstwofive". It is made of
// letters only, so the later steps see one word, and both sides spell the number the same way.
QString spelledPrefix() { return QStringLiteral("digits"); }

// Each list must have 13 entries in order from 0 to 12, since normaliseDigits() indexes it with
// the number itself.
const std::map<QString, QStringList>& numberWordsByLanguage() {
    static const std::map<QString, QStringList> table = {
        {"es", {"cero", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve", "diez", "once", "doce"}},
        {"fr",
         {QStringLiteral("zéro"), "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf", "dix", "onze", "douze"}},
        {"it",
         {"zero", "uno", "due", "tre", "quattro", "cinque", "sei", "sette", "otto", "nove", "dieci", "undici", "dodici"}},
        {"pt", {"zero", "um", "dois", QStringLiteral("três"), "quatro", "cinco", "seis", "sete", "oito", "nove", "dez", "onze", "doze"}},
        {"de",
         {"null", "eins", "zwei", "drei", "vier", QStringLiteral("fünf"), "sechs", "sieben", "acht", "neun", "zehn", "elf", QStringLiteral("zwölf")}},
    };
    return table;
}

// Words that mean both "one" and "a". localNumbers() leaves them out, or an article heard in
// passing would count as a number.
const QSet<QString>& articles() {
    static const QSet<QString> words = {"un", "une", "uno", "una", "um", "uma", "ein", "eine"};
    return words;
}

// ------------------------------------------------------- character facts

namespace {

// Every code point of the character must pass, so a base letter with a combining mark outside the
// range is refused. An empty character is refused too.
bool allScalars(const Character& c, const std::function<bool(char32_t)>& inRange) {
    if (c.isEmpty()) return false;
    for (char32_t cp : c.toUcs4())
        if (!inRange(cp)) return false;
    return true;
}

char32_t firstScalar(const Character& c) {
    if (c.isEmpty()) return 0;
    if (c.size() > 1 && c[0].isHighSurrogate() && c[1].isLowSurrogate())
        return QChar::surrogateToUcs4(c[0], c[1]);
    return c[0].unicode();
}

// Covers kana and the main ideograph blocks. The zero 〇 (U+3007) lies outside both ranges, so it
// gives no unit or stream letter and is compared by numbers() instead.
bool isKanaOrCjk(const Character& c) {
    return allScalars(c, [](char32_t cp) { return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF); });
}

// Judged by the first code point, so an accented letter written with a separate combining mark is
// still a letter.
bool isLetter(const Character& c) {
    return !c.isEmpty() && u_hasBinaryProperty(static_cast<UChar32>(firstScalar(c)), UCHAR_ALPHABETIC);
}

// Wider than 0 to 9: any character with a Unicode numeric type counts, such as ½. Use
// isAsciiDigit() where the value is going to be parsed.
bool isNumber(const Character& c) {
    return !c.isEmpty() && u_getIntPropertyValue(static_cast<UChar32>(firstScalar(c)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAscii(const Character& c) { return c.size() == 1 && c[0].unicode() < 0x80; }

bool isAsciiDigit(const Character& c) { return isAscii(c) && c[0] >= u'0' && c[0] <= u'9'; }

bool isAsciiLetter(const Character& c) { return isAscii(c) && isLetter(c); }

QString joined(std::span<const Character> letters) {
    QString s;
    for (const Character& c : letters) s += c;
    return s;
}

bool allAscii(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A word separator for units and tokens: neither letter, number nor ASCII apostrophe.
bool isUnitSeparator(const Character& c) { return !isLetter(c) && !isNumber(c) && c != QStringLiteral("'"); }

// Maximal runs of non-separator characters.
std::vector<Letters> cutWords(const Letters& chars, const std::function<bool(const Character&)>& isSeparator) {
    std::vector<Letters> words;
    Letters current;
    for (const Character& c : chars) {
        if (isSeparator(c)) {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from vector has no specified content, so it is cleared before the next word
            // begins.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

// What one character adds to the letter stream.
void appendToStream(const Character& c, Letters& out) {
    if (isHangul(c)) {
        // A syllable is split into its jamo so that one wrong vowel costs one letter, not the
        // whole syllable. Characters that fit none of the cases, such as é, add nothing. units()
        // drops them in the same way, so "café" is c, a, f on both sides.
        for (QChar j : jamo(c)) out.push_back(QString(j));
    } else if (isKanaOrCjk(c)) {
        out.push_back(c);
    } else if (isAsciiLetter(c)) {
        out.push_back(c.toLower());
    }
}

// Length of the longest common subsequence: letters in the same order, gaps allowed. Two rows
// replace the full table, as each cell needs just the row above and the cell to its left. "three"
// against "tree" gives 4.
int lcsSpan(std::span<const Character> a, std::span<const Character> b) {
    if (a.empty() || b.empty()) return 0;
    const size_t m = b.size();
    std::vector<int> previous(m + 1, 0), current(m + 1, 0);
    for (const Character& x : a) {
        for (size_t j = 1; j <= m; ++j)
            current[j] = x == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    // The last swap has moved the finished row into `previous`.
    return previous[m];
}

// "[\"a\", \"b\"]", with a backslash before a quote, an apostrophe or a backslash.
QString wordList(const QStringList& words) {
    QStringList quoted;
    for (const QString& w : words) {
        QString q = QStringLiteral("\"");
        for (QChar c : w) {
            if (c == u'"' || c == u'\'' || c == u'\\') q += u'\\';
            q += c;
        }
        quoted << q + u'"';
    }
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

// Cuts "fr-CA" to "fr", the form used as a key in the tables. A missing language stays missing.
std::optional<QString> languageCode(const std::optional<QString>& language) {
    if (!language) return std::nullopt;
    return language->left(2);
}

}  // namespace

QString scriptName(Script s) {
    switch (s) {
    case Script::hangul: return QStringLiteral("hangul");
    case Script::cjk: return QStringLiteral("cjk");
    case Script::latin: return QStringLiteral("latin");
    }
    return {};
}

// Cuts the text at grapheme boundaries, so a letter and its combining marks stay together. Each
// pair of neighbouring boundaries gives one character; fewer than two boundaries give none.
Letters characters(const QString& text) {
    Letters out;
    const std::vector<int> bounds = TextBreaks::graphemeBoundaries(text);
    out.reserve(bounds.size());
    for (size_t i = 1; i < bounds.size(); ++i) out.push_back(text.mid(bounds[i - 1], bounds[i] - bounds[i - 1]));
    return out;
}

bool isHangul(const Character& c) {
    return allScalars(c, [](char32_t cp) { return cp >= kSyllableFirst && cp <= kSyllableLast; });
}

// Latin is the remainder: digits, Cyrillic and everything else that is neither Hangul nor CJK land
// here. units() drops such a run when it holds no ASCII letter.
Script script(const Character& c) {
    if (isHangul(c)) return Script::hangul;
    if (isKanaOrCjk(c)) return Script::cjk;
    return Script::latin;
}

// ------------------------------------------------------------ operations

int allowedMisses(int letterCount) { return letterCount < 4 ? 0 : letterCount < 7 ? 1 : 2; }

int lcs(const Letters& a, const Letters& b) { return lcsSpan(a, b); }

// Reduces romanised Korean to a rough sound so that different spellings meet: "gimbap" and
// "kimbap" both become "kimpap".
QString soundSkeleton(const QString& text) {
    QString s;
    for (const Character& c : characters(text.toLower()))
        if (isAsciiLetter(c)) s += c;
    static const std::array<std::pair<const char*, const char*>, 7> replacements = {{
        {"oo", "u"}, {"eo", "o"}, {"eu", "u"}, {"ee", "i"}, {"ae", "e"}, {"ch", "j"}, {"sh", "s"},
    }};
    // Pairs are replaced in table order, and later ones see the earlier results: "seoo" becomes
    // "seu", then "su". The single letters are folded after all the pairs.
    for (const auto& [from, to] : replacements) s.replace(QLatin1String(from), QLatin1String(to));
    for (QChar& c : s) {
        switch (c.unicode()) {
        case 'g': c = u'k'; break;
        case 'b': c = u'p'; break;
        case 'd': c = u't'; break;
        case 'r': c = u'l'; break;
        default: break;
        }
    }
    return s;
}

// Writes a number from 0 to 9999 in numerals, with no zero inside: 305 gives 三百五. Other values
// return nothing, and the caller spells the digits instead.
std::optional<QString> kanji(long long value) {
    if (value < 0 || value > 9999) return std::nullopt;
    if (value == 0) return QString(kanjiDigits()[0]);
    static const std::array<std::pair<QChar, int>, 3> units = {{{u'千', 1000}, {u'百', 100}, {u'十', 10}}};
    QString out;
    for (const auto& [unit, size] : units) {
        const long long d = (value / size) % 10;
        // A one before a unit is left unwritten: 12 is 十二 and 1000 is 千.
        if (d == 1) out += unit;
        else if (d >= 2) out += QString(kanjiDigits()[static_cast<int>(d)]) + unit;
    }
    if (value % 10 != 0) out += kanjiDigits()[static_cast<int>(value % 10)];
    return out;
}

// An empty set means the language has no list. numbers() takes it as the signal to use the English
// words.
QSet<QString> localNumbers(const std::optional<QString>& language) {
    const auto code = languageCode(language);
    if (!code) return {};
    const auto it = numberWordsByLanguage().find(*code);
    if (it == numberWordsByLanguage().end()) return {};
    QSet<QString> words;
    for (const QString& w : it->second)
        if (!articles().contains(w)) words.insert(w);
    return words;
}

// Replaces each run of ASCII digits with words and copies the rest. The wording depends on the
// language: its own list, CJK numerals, or English words with Korean counting words before Hangul.
// Said and heard text must go through this with the same language, or equal numbers would come out
// different.
QString normaliseDigits(const QString& text, const std::optional<QString>& language) {
    const Letters chars = characters(text);
    const QString code = languageCode(language).value_or(QString());
    const auto wordList = numberWordsByLanguage().find(code);
    const bool hasWordList = wordList != numberWordsByLanguage().end();
    QString out;
    size_t i = 0;
    while (i < chars.size()) {
        if (!isAsciiDigit(chars[i])) {
            out += chars[i++];
            continue;
        }
        QString run;
        while (i < chars.size() && isAsciiDigit(chars[i])) run += chars[i++];
        long long parsed = 0;
        bool overflow = false;
        for (QChar d : run) {
            const int digit = d.unicode() - '0';
            // Tested before multiplying, since signed overflow is undefined. A run too long for
            // the type is spelled digit by digit.
            if (parsed > (std::numeric_limits<long long>::max() - digit) / 10) {
                overflow = true;
                break;
            }
            parsed = parsed * 10 + digit;
        }
        QString spelled = spelledPrefix();
        for (QChar d : run) spelled += digitWords().at(QString(d));
        const bool followed = i < chars.size();

        if (hasWordList) {
            // Looked up by value, so "007" in Spanish gives "siete". The last branch below looks
            // up the written run instead and spells "007" out.
            const QString word = !overflow && parsed < 13 ? wordList->second[static_cast<int>(parsed)] : spelled;
            // The spaces keep the word from fusing with its neighbours, as in "3cm".
            out += u' ' + word + u' ';
            // French writes hours as "9h": say it as the words for nine and hours.
            if (code == QLatin1String("fr") && followed && chars[i] == QStringLiteral("h") &&
                (i + 1 == chars.size() || !isLetter(chars[i + 1]))) {
                // "9h" and "9h30" both yield "neuf heures". An h followed by a letter is left
                // alone, as it begins a word.
                out += QStringLiteral("heures ");
                ++i;
            }
        } else if (code == QLatin1String("ja") || code == QLatin1String("zh")) {
            const auto numeral = overflow ? std::nullopt : kanji(parsed);
            // Numerals go in without spaces, so 3時 becomes 三時 and stays one run for units().
            out += numeral ? *numeral : u' ' + spelled + u' ';
        } else {
            // The Hangul syllable must follow directly: "3시" takes 세, while "3 시" takes "three".
            // Zero has no counting word, so before Hangul it is spelled with the prefix.
            const auto& table = followed && isHangul(chars[i]) ? koreanCountWords() : digitWords();
            const auto found = table.find(run);
            out += u' ' + (found != table.end() ? found->second : spelled) + u' ';
        }
    }
    return out;
}

// Cuts the text into words and each word into runs of one script, so "Luna는" gives a Latin unit
// and a Hangul one. `critical` means that missing this unit alone fails the comparison; `exact`
// means it must be heard as a whole token, without tolerance.
std::vector<Unit> units(const QString& text, const std::optional<QString>& language) {
    const QSet<QString> local = localNumbers(language);
    std::vector<Unit> out;
    for (const Letters& word : cutWords(characters(text), isUnitSeparator)) {
        size_t start = 0;
        while (start < word.size()) {
            const Script s = script(word[start]);
            size_t end = start + 1;
            while (end < word.size() && script(word[end]) == s) ++end;
            const std::span<const Character> run(word.data() + start, end - start);
            start = end;

            if (s == Script::cjk) {
                // CJK text has no spaces to cut at, so a run is taken four characters at a time:
                // six characters give units of four and two. All of them are critical.
                for (size_t c = 0; c < run.size(); c += 4) {
                    const auto chunk = run.subspan(c, std::min<size_t>(4, run.size() - c));
                    out.push_back({joined(chunk), Letters(chunk.begin(), chunk.end()), true, s, false});
                }
            } else if (s == Script::latin) {
                Letters letters;
                for (const Character& c : run)
                    if (isAsciiLetter(c)) letters.push_back(c.toLower());
                // A run without ASCII letters, such as a Cyrillic word, has nothing to match and
                // makes no unit.
                if (letters.empty()) continue;
                const QString written = joined(run);
                const QString lower = written.toLower();
                Unit unit{written, letters, false, s, false};
                if (numberWords().contains(lower) || local.contains(lower)) {
                    // Numbers allow no tolerance because near spellings differ in meaning: "seven"
                    // and "eleven" share four letters in order, which would pass for a five-letter
                    // word.
                    unit.critical = unit.exact = true;
                } else {
                    const bool negation = englishNegations().contains(lower) || lower.endsWith(QLatin1String("n't"));
                    unit.critical = negation || letters.size() > 4;
                    // A date word is exact, but critical only when longer than four letters:
                    // "monday" is, "june" is not. The spelled digits prefix makes a number exact,
                    // and its length makes it critical.
                    unit.exact = negation || dateWords().contains(lower) || lower.startsWith(spelledPrefix());
                }
                out.push_back(std::move(unit));
            } else {
                const QString written = joined(run);
                const QString letters = jamo(written);
                // Two-syllable words are left to the share allowed per script, unless they begin
                // with a negating syllable. Single syllables and longer words are critical.
                const bool critical = run.size() == 1 || run.size() >= 3 || written.startsWith(u'못') ||
                                      written.startsWith(u'안') || written.startsWith(u'없');
                out.push_back({written, Letters(), critical, s, false});
                for (QChar j : letters) out.back().letters.push_back(QString(j));
            }
        }
    }
    return out;
}

Letters stream(const QString& text) {
    Letters out;
    for (const Character& c : characters(text)) appendToStream(c, out);
    return out;
}

std::vector<Token> tokens(const QString& text) {
    // Offsets are counted over the whole text's stream, so they index exactly
    // what stream(of:) of the whole text gives.
    std::vector<Token> out;
    Letters streamSoFar;
    bool inWord = false;
    for (const Character& c : characters(text)) {
        const int before = static_cast<int>(streamSoFar.size());
        // Adds to the stream exactly as stream() does, so `before` is the position in that stream
        // where this character begins. "Hi, you" gives "hi" at 0 and "you" at 2.
        appendToStream(c, streamSoFar);
        if (isUnitSeparator(c)) {
            inWord = false;
            continue;
        }
        // A word whose characters add nothing to the stream still makes a token, with an empty
        // text; romanised() steps over these.
        if (!inWord) out.push_back({QString(), before});
        inWord = true;
        out.back().word += joined(std::span<const Character>(streamSoFar).subspan(before));
    }
    return out;
}

// Counts negations by kind so that compare() can hold the two sides against each other. Word
// lists, Hangul syllables, single CJK characters and Japanese endings each have their own pass.
std::map<QString, int> negations(const QString& text) {
    std::map<QString, int> counts;
    const auto isSeparator = [](const Character& c) {
        return !isLetter(c) && c != QStringLiteral("'") && c != QStringLiteral("\u2019");
    };
    for (const Letters& chars : cutWords(characters(text.toLower()), isSeparator)) {
        QString w = joined(chars);
        // Both apostrophes become the plain one, so "don’t" and "don't" share a key.
        w.replace(u'\u2019', u'\'');
        if (w.startsWith(QLatin1String("n'"))) {
            // The elided French form counts as "ne" and is then cut off, so "n'a pas" gives one
            // "ne" and one "pas".
            counts[QStringLiteral("ne")]++;
            w.remove(0, 2);
        }
        if (negationWords().contains(w) || w.endsWith(QLatin1String("n't"))) counts[w]++;
        if (keinForms().contains(w)) counts[QStringLiteral("kein")]++;
        const Letters wordChars = characters(w);
        if (!wordChars.empty() && isHangul(wordChars.front())) {
            const Character& first = wordChars.front();
            if (first == QStringLiteral("못") || first == QStringLiteral("안")) {
                const bool excluded = std::any_of(nonNegationPrefixes().begin(), nonNegationPrefixes().end(),
                                                  [&](const QString& p) { return w.startsWith(p); });
                if (!excluded) counts[first]++;
            }
            // Looked for anywhere in the word, and counted once per word.
            if (w.contains(u'없')) counts[QStringLiteral("없")]++;
        }
    }
    for (QChar c : text)
        if (negationCharacters().contains(c)) counts[QString(c)]++;
    for (const QString& ending : negationEndings())
        for (qsizetype at = text.indexOf(ending); at >= 0; at = text.indexOf(ending, at + ending.size()))
            counts[ending]++;
    std::erase_if(counts, [](const auto& entry) { return entry.second <= 0; });
    return counts;
}

// Counts number words and CJK numerals. Every non-letter separates words here, so "twenty-one"
// counts as "twenty" and "one". With a local list, English words outside it are ignored.
std::map<QString, int> numbers(const QString& text, const std::optional<QString>& language) {
    const QSet<QString> local = localNumbers(language);
    std::map<QString, int> counts;
    for (const Letters& chars : cutWords(characters(text.toLower()), [](const Character& c) { return !isLetter(c); })) {
        const QString w = joined(chars);
        const bool listed = local.isEmpty() ? numberWords().contains(w) || largerNumberWords().contains(w) : local.contains(w);
        if (listed || w.startsWith(spelledPrefix())) counts[w]++;
    }
    for (QChar c : text)
        if (cjkNumerals().contains(c)) counts[c == u'两' ? QStringLiteral("二") : QString(c)]++;
    return counts;
}

// Finds a Hangul word that the transcript wrote in Latin letters, perhaps as several words. From
// each token at or after the cursor it joins neighbours until their sound skeleton is close enough
// to that of the romanised word, then returns the stream position just past the match.
std::optional<int> romanised(const QString& word, const std::vector<Token>& heardTokens, int cursor) {
    const Letters target = characters(soundSkeleton(romanise(word)));
    const int n = static_cast<int>(target.size());
    // A skeleton of one letter would match almost anywhere, so it is not tried.
    if (n <= 1) return std::nullopt;
    const int need = n - allowedMisses(n);
    const auto usable = [](const Token& t) { return !t.word.isEmpty() && allAscii(t.word); };
    for (size_t j = 0; j < heardTokens.size(); ++j) {
        if (heardTokens[j].offset < cursor || !usable(heardTokens[j])) continue;
        QString joinedWords;
        for (size_t k = j; k < heardTokens.size() && usable(heardTokens[k]); ++k) {
            joinedWords += heardTokens[k].word;
            const Letters sk = characters(soundSkeleton(joinedWords));
            const int length = static_cast<int>(sk.size());
            // The joined skeleton may differ by two letters in length. With a target of 5, lengths
            // 3 to 7 are compared; a shorter one takes in another token, and a longer one gives up
            // this start.
            if (length > n + 2) break;
            if (length + 2 < n) continue;
            // Usable tokens are pure ASCII, so the length of the word equals the number of stream
            // letters it covers.
            if (lcs(target, sk) >= need) return heardTokens[k].offset + static_cast<int>(heardTokens[k].word.size());
        }
    }
    return std::nullopt;
}

// compare() returns nothing both for a match and for text without comparable letters. This tells
// the two apart: text wholly in Cyrillic, for example, cannot be checked.
bool canCheck(const QString& said, const std::optional<QString>& language) {
    const std::vector<Unit> saidUnits = units(normaliseDigits(said, language), language);
    return std::any_of(saidUnits.begin(), saidUnits.end(), [](const Unit& u) { return !u.letters.empty(); });
}

std::optional<QString> compare(const QString& said, const QString& heard, const std::optional<QString>& language) {
    const QString s = normaliseDigits(said, language);
    const QString h = normaliseDigits(heard, language);
    const std::vector<Unit> saidUnits = units(s, language);
    const Letters heardStream = stream(h);

    long long S = 0;
    for (const Unit& u : saidUnits) S += static_cast<long long>(u.letters.size());
    if (S == 0) return std::nullopt;
    const int H = static_cast<int>(heardStream.size());

    // Guards against repeated or added speech. For 10 letters said, 17 heard still pass and 18
    // fail.
    if (static_cast<double>(H) > static_cast<double>(S) * 1.5 + 2)
        return QString::number(H) + " letters heard for " + QString::number(S) + " said (repeated or extra speech)";

    // Digit normalisation never adds or removes a negation, so the heard side
    // is counted as transcribed.
    const auto saidNegations = negations(s);
    const auto heardNegations = negations(heard);
    // Indexing creates a pair of zeros, so a negation present on one side alone is compared with 0
    // on the other.
    std::map<QString, std::pair<int, int>> negationPairs;
    for (const auto& [key, n] : saidNegations) negationPairs[key].first = n;
    for (const auto& [key, n] : heardNegations) negationPairs[key].second = n;
    for (const auto& [key, pair] : negationPairs) {
        if (pair.first == pair.second) continue;
        if (pair.second > pair.first) return "heard \"" + key + "\", which was not said";
        return "the negation \"" + key + "\" was said but not heard";
    }

    const auto saidNumbers = numbers(s, language);
    for (const auto& [key, n] : numbers(h, language)) {
        const auto it = saidNumbers.find(key);
        // Reports only numbers heard more often than said. One that was said and not heard is left
        // to the unit search below.
        if (n > (it == saidNumbers.end() ? 0 : it->second))
            return "heard the number \"" + key + "\", which was not said";
    }

    const std::vector<Token> heardTokens = tokens(h);
    constexpr int kScripts = 3;
    // Indexed by the value of Script, so the size must grow if a script is added.
    std::array<int, kScripts> unitCount{}, missingCount{};
    QStringList missing, missingCritical;
    // Position in the heard stream from which the next unit is searched. It moves past each match,
    // which enforces word order, and stays put after a miss so the next unit can still be found
    // there.
    int cursor = 0;
    for (const Unit& unit : saidUnits) {
        const int scriptIndex = static_cast<int>(unit.script);
        unitCount[scriptIndex]++;
        const int n = static_cast<int>(unit.letters.size());
        // Units under 4 letters need every letter, those of 4 to 6 may lose one and longer ones
        // two: 7 letters need 5 in order.
        const int need = n - allowedMisses(n);
        // Moves on by the letters needed, not the full length, so a word heard with letters
        // missing does not push the cursor into the next word.
        const int step = std::max(need, 1);
        bool matched = false;
        if (unit.exact) {
            const QString whole = joined(unit.letters);
            for (const Token& t : heardTokens) {
                if (t.offset >= cursor && t.word == whole) {
                    cursor = t.offset + step;
                    matched = true;
                    break;
                }
            }
        } else {
            const std::span<const Character> heardSpan(heardStream);
            for (int j = cursor; j < H; ++j) {
                // The window is three letters longer than the unit, leaving room for extra
                // letters: "color" is found within "colour". It is cut at the end of the stream.
                const int end = std::min(j + n + 3, H);
                if (lcsSpan(unit.letters, heardSpan.subspan(j, end - j)) >= need) {
                    cursor = j + step;
                    matched = true;
                    break;
                }
            }
        }
        if (!matched && unit.script == Script::hangul) {
            if (const auto after = romanised(unit.word, heardTokens, cursor)) {
                cursor = *after;
                matched = true;
            }
        }
        if (!matched) {
            missing << unit.word;
            if (unit.critical) missingCritical << unit.word;
            missingCount[scriptIndex]++;
        }
    }

    if (!missingCritical.isEmpty()) return QStringLiteral("missing ") + wordList(missingCritical);
    for (int i = 0; i < kScripts; ++i) {
        // Judged for each script separately, so a long Latin text cannot hide lost Hangul words.
        // Of 8 units 2 may be missing and 3 may not; a script with no units passes, as 0 is not
        // above 0. The message lists the missing units of all scripts.
        if (missingCount[i] > 0.25 * unitCount[i])
            return "missing " + wordList(missing) + " (" + QString::number(missingCount[i]) + " of " +
                   QString::number(unitCount[i]) + " " + scriptName(static_cast<Script>(i)) + " words)";
    }
    return std::nullopt;
}

}  // namespace HeardCheck
