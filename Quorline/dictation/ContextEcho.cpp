// The tests that judge a decode made with context: whether it only repeated
// the note, and which of its word changes were copied from the note rather
// than heard.
#include <unicode/uchar.h>

#include <algorithm>

#include "dictation/ContextPrompt.h"
#include "dictation/TakeSpacing.h"
#include "dictation/TextCharacters.h"

namespace ContextPrompt {

namespace {

// Lowercases and keeps letters and numbers only, one list entry per character: "Hi, Bob 2" gives
// h, i, b, o, b, 2. Spacing and punctuation therefore never affect the comparisons built on it.
QStringList letterList(const QString& text) {
    QStringList out;
    for (const QString& c : TextCharacters::split(text.toLower()))
        if (TextCharacters::isLetterOrNumber(c)) out << c;
    return out;
}

QString joinedLetters(const QString& text) { return letterList(text).join(QString()); }

// Strips punctuation from both ends but not from the middle, and keeps the case: "(don't," becomes
// "don't". A word made of punctuation alone gets an empty key, so two such words compare as equal.
QString key(const QString& word) {
    QStringList chars = TextCharacters::split(word);
    while (!chars.isEmpty() && TextCharacters::isPunctuationOrSymbol(chars.first())) chars.removeFirst();
    while (!chars.isEmpty() && TextCharacters::isPunctuationOrSymbol(chars.last())) chars.removeLast();
    return chars.join(QString());
}

// Latin spellings for the parts of a Hangul syllable. The entries must stay in Unicode's order of
// initials, vowels and finals, because phonetic() computes the indices from the code point.
const char* const initials[19] = {"g", "k", "n", "d", "t",  "l", "m", "b", "p", "s",
                                  "s", "",  "j", "j", "ch", "k", "t", "p", "h"};
const char* const vowels[21] = {"a",  "ae", "ya", "yae", "eo", "e",  "yeo", "ye", "o",  "wa", "wae",
                                "oe", "yo", "u",  "wo",  "we", "wi", "yu",  "",   "ui", "i"};
const char* const finals[28] = {"",  "k", "k", "k", "n", "n", "n", "t",  "l", "k", "m", "l", "l", "l",
                                "p", "l", "m", "p", "p", "t", "t", "ng", "t", "t", "k", "t", "p", "t"};

// Besides letters this accepts numbers and combining marks, so phonetic() keeps them and drops
// spaces and punctuation.
bool isAlphanumericScalar(char32_t s) {
    if (u_hasBinaryProperty(s, UCHAR_ALPHABETIC)) return true;
    const uint32_t mask = U_GC_N_MASK | U_GC_M_MASK;
    return (U_GET_GC_MASK(s) & mask) != 0;
}

}  // namespace

QString letters(const QString& text) { return joinedLetters(text); }

// Length of the longest unbroken run that both lists share: a b c d and x b c y give 2. Cell k
// holds the run ending at a[i - 1] and b[k - 1], so only the previous row is needed.
int longestCommonRun(const QStringList& a, const QStringList& b) {
    if (a.isEmpty() || b.isEmpty()) return 0;
    std::vector<int> prev(static_cast<std::size_t>(b.size()) + 1, 0), cur(prev.size(), 0);
    int best = 0;
    for (int i = 1; i <= a.size(); ++i) {
        for (int k = 1; k <= b.size(); ++k) {
            // A mismatch resets to 0 instead of carrying the best value on; that is what makes the
            // run unbroken.
            cur[k] = a[i - 1] == b[k - 1] ? prev[k - 1] + 1 : 0;
            best = std::max(best, cur[k]);
        }
        std::swap(prev, cur);
    }
    return best;
}

// Longest stretch of text that occurs in source but not in notIn. With text "abcd", source "xabcy"
// and notIn "ab", the stretches "a" and "ab" are passed over, "abc" counts and "abcd" is not in
// source, so the result is 3.
int copiedRun(const QString& text, const QString& source, const QString& notIn) {
    const QStringList chars = TextCharacters::split(text);
    int best = 0;
    for (int i = 0; i < chars.size(); ++i) {
        // Starts above the best length so far, since shorter stretches cannot improve it. A
        // stretch missing from source ends the search at this start, as longer ones must be
        // missing too; one found in notIn does not, because a longer one may be absent there.
        for (int length = best + 1; i + length <= chars.size(); ++length) {
            const QString stretch = chars.mid(i, length).join(QString());
            if (!source.contains(stretch)) break;
            if (!notIn.isEmpty() && notIn.contains(stretch)) continue;
            best = length;
        }
    }
    return best;
}

// A high no-speech probability decides alone. Otherwise the shared run must cover 80% of the
// text's letters: with ten letters, 8 are enough and 7 are not. Texts of three letters or fewer
// are never judged by their letters, as so short a run can match by chance.
bool isEcho(const QString& text, const QString& context, float noSpeechProb) {
    if (noSpeechProb >= noSpeechThreshold) return true;
    const QStringList t = letterList(text), c = letterList(context);
    if (t.size() <= 3 || c.isEmpty()) return false;
    return longestCommonRun(t, c) >= 0.8 * static_cast<double>(t.size());
}

bool mayCopy(const QString& text, const QString& context) {
    return copiedRun(joinedLetters(text), joinedLetters(context), QString()) >= 2;
}

// Splits at whitespace, and makes a word of its own out of a letter that TakeSpacing::unspaced
// accepts, so that text written without spaces can still be compared piece by piece.
QStringList words(const QString& text) {
    QStringList out;
    QString current;
    auto close = [&] {
        if (!current.isEmpty()) out << current;
        current.clear();
    };
    for (const QString& c : TextCharacters::split(text)) {
        if (TextCharacters::isWhitespace(c)) {
            close();
        } else if (TextCharacters::isLetter(c) && TakeSpacing::unspaced(c)) {
            // The word collected so far must be put out before this letter, or the order of the
            // words would change.
            close();
            out << c;
        } else {
            current += c;
        }
    }
    close();
    return out;
}

// Aligns the two texts on their longest common word sequence and reports what lies between the
// matches. "send it to Jon today" against "send it to John today" gives one change, Jon to John;
// neighbouring removed and added words are gathered into the same change.
std::vector<Change> changes(const QString& before, const QString& after) {
    const QStringList b = words(before), a = words(after);
    QStringList kb, ka;
    // Words are matched by key but reported as written, so "today" against "today." is no change,
    // while a difference in case is one.
    for (const QString& w : b) kb << key(w);
    for (const QString& w : a) ka << key(w);
    const int nb = static_cast<int>(b.size()), na = static_cast<int>(a.size());
    // L[i][k] is the length of the common sequence of the words from i and from k onwards. It is
    // filled from the end because a cell reads the next row and column; the extra row and column
    // of zeros stand for a text that has run out.
    std::vector<std::vector<int>> L(static_cast<std::size_t>(nb) + 1,
                                    std::vector<int>(static_cast<std::size_t>(na) + 1, 0));
    for (int i = nb - 1; i >= 0; --i)
        for (int k = na - 1; k >= 0; --k)
            L[i][k] = kb[i] == ka[k] ? L[i + 1][k + 1] + 1 : std::max(L[i + 1][k], L[i][k + 1]);

    std::vector<Change> out;
    QStringList removed, added;
    auto closeChange = [&] {
        // Called at each match, so this check keeps runs of equal words from producing empty
        // changes.
        if (removed.isEmpty() && added.isEmpty()) return;
        out.push_back({removed.join(u' '), added.join(u' ')});
        removed.clear();
        added.clear();
    };
    int i = 0, k = 0;
    while (true) {
        if (i < nb && k < na && kb[i] == ka[k]) {
            closeChange();
            ++i;
            ++k;
        } else if (i == nb && k == na) {
            closeChange();
            break;
        } else if (i == nb) {
            added << a[k++];
        } else if (k == na) {
            removed << b[i++];
        } else if (L[i][k + 1] >= L[i + 1][k]) {
            added << a[k++];
        } else {
            removed << b[i++];
        }
    }
    return out;
}

// Makes a rough sound key in which spellings that sound similar come out equal: "photo" and "foto"
// both give "bodo". Hangul is spelled in Latin letters first, so it can be compared with Latin
// text.
QString phonetic(const QString& text) {
    QString s;
    for (char32_t c : text.toLower().toUcs4()) {
        if (c >= 0xAC00 && c <= 0xD7A3) {
            // A syllable's offset is (initial * 21 + vowel) * 28 + final, and 588 is 21 * 28. For
            // U+D55C the offset is 10588, giving initial 18, vowel 0 and final 4: "han", which the
            // folding below turns into "an".
            const char32_t g = c - 0xAC00;
            s += QLatin1String(initials[g / 588]);
            s += QLatin1String(vowels[(g % 588) / 28]);
            s += QLatin1String(finals[g % 28]);
        } else if (isAlphanumericScalar(c)) {
            s += QString::fromUcs4(&c, 1);
        }
    }
    // The pairs must be replaced before the single letters: left to the loop, "ch" would become
    // "g", since c turns into g and h is dropped.
    s.replace(QStringLiteral("ch"), QStringLiteral("s"));
    s.replace(QStringLiteral("ng"), QStringLiteral("n"));
    s.replace(QStringLiteral("ae"), QStringLiteral("e"));
    QString out;
    for (QChar ch : s) {
        switch (ch.unicode()) {
        case 'p':
        case 'f':
        case 'v': out += u'b'; break;
        case 't': out += u'd'; break;
        case 'k':
        case 'c':
        case 'q': out += u'g'; break;
        case 'r': out += u'l'; break;
        case 'z':
        case 'j':
        case 'x': out += u's'; break;
        case 'h':
        case 'w':
        case 'y': break;
        default: out += ch;
        }
    }
    return out;
}

// The number of insertions, deletions and replacements that turn one list into the other, kept in
// two rows. Row 0 is the cost of inserting k entries, and cur[0] the cost of deleting i.
int editDistance(const QStringList& a, const QStringList& b) {
    if (a.isEmpty()) return static_cast<int>(b.size());
    if (b.isEmpty()) return static_cast<int>(a.size());
    std::vector<int> prev(static_cast<std::size_t>(b.size()) + 1), cur(prev.size());
    for (std::size_t k = 0; k < prev.size(); ++k) prev[k] = static_cast<int>(k);
    for (int i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (int k = 1; k <= b.size(); ++k)
            cur[k] = std::min({prev[k] + 1, cur[k - 1] + 1, prev[k - 1] + (a[i - 1] == b[k - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    // The last row was swapped into prev; cur holds the one before it.
    return prev[static_cast<std::size_t>(b.size())];
}

// 1 means the same sound key, 0 nothing in common. "Jon" and "John" both give "son" and score 1;
// "cat" and "bat" give "gad" and "bad", one edit in three, so about 0.67. Two empty keys are
// answered first to avoid dividing by zero.
double soundsLike(const QString& a, const QString& b) {
    const QStringList p = TextCharacters::split(phonetic(joinedLetters(a)));
    const QStringList q = TextCharacters::split(phonetic(joinedLetters(b)));
    if (p.isEmpty() && q.isEmpty()) return 1.0;
    return 1.0 - static_cast<double>(editDistance(p, q)) / static_cast<double>(std::max(p.size(), q.size()));
}

// Keeps the changes that look copied from the note: the new words share letters with it that the
// old ones lacked, and the two do not sound alike enough to be a corrected hearing.
std::vector<Change> echoedChanges(const std::vector<Change>& list, const QString& context) {
    const QString c = joinedLetters(context);
    QString firstWord;
    for (const QString& ch : TextCharacters::split(context)) {
        if (!TextCharacters::isWhitespace(ch)) firstWord += ch;
        else if (!firstWord.isEmpty()) break;
    }
    const QString opening = joinedLetters(firstWord);
    std::vector<Change> out;
    for (const Change& change : list) {
        const QString b = joinedLetters(change.before), a = joinedLetters(change.after);
        // The old words are passed as notIn, so letters already there do not count as copied. A
        // change that only removes words has no new letters, scores 0 and is left out.
        if (copiedRun(a, c, b) < 2) continue;
        const double alike = soundsLike(change.before, change.after);
        // A sound-alike pulled to the note's first word (its heading), which
        // the plain decode had not said.
        const bool pulledToOpening = TextCharacters::count(opening) >= 2 && a.contains(opening) &&
                                     !b.contains(opening) && alike < openingSoundsLikeFloor;
        // The second condition adds something only where openingSoundsLikeFloor is above
        // soundsLikeFloor: it then holds the note's first word to a stricter likeness.
        if (alike < soundsLikeFloor || pulledToOpening) out.push_back(change);
    }
    return out;
}

}  // namespace ContextPrompt
