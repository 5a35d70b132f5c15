#pragma once
// Judges whether a transcript of synthesised speech still says what its text
// said: lenient where recognition legitimately differs from writing (digits
// against number words, punctuation, spacing, case, a few wrong letters,
// romanised Korean names), strict where a difference changes the meaning
// (extra speech, negations, numbers, missing content words).
//
// Everything here is a pure function; the word tables are built once on
// first use and never change, so any thread may call in.
//
// Written in HeardCheck.cpp (the tables, the units and the comparison) and
// HeardCheckHangul.cpp (jamo and romanisation).
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace HeardCheck {

// The block of precomposed Hangul syllables.
inline constexpr char32_t kSyllableFirst = 0xAC00;
inline constexpr char32_t kSyllableLast = 0xD7A3;

// A user-perceived character (extended grapheme cluster).
using Character = QString;
using Letters = std::vector<Character>;

enum class Script { hangul, cjk, latin };
// "hangul", "cjk", "latin": the names reasons use.
QString scriptName(Script script);

// One unit of the said text that must be found in the heard text.
struct Unit {
    QString word;     // as written in the said text, for reasons
    Letters letters;  // what is matched against the heard stream
    bool critical = false;
    Script script = Script::latin;
    bool exact = false;  // must reappear as a whole heard token
};

// One word of the heard text: its stream letters joined, and the stream
// position of its first letter.
struct Token {
    QString word;
    int offset = 0;
};

// None when the heard text is acceptable, else one line naming the first
// problem found. Only the first two characters of the language are used.
std::optional<QString> compare(const QString& said, const QString& heard, const std::optional<QString>& language = {});
// Whether the said text has any letter the comparison can match. compare()
// accepts every hearing of a text without one, so such a verdict says nothing.
bool canCheck(const QString& said, const std::optional<QString>& language = {});

QString normaliseDigits(const QString& text, const std::optional<QString>& language);
std::vector<Unit> units(const QString& normalisedSaid, const std::optional<QString>& language);
Letters stream(const QString& text);
std::vector<Token> tokens(const QString& text);
std::map<QString, int> negations(const QString& text);
std::map<QString, int> numbers(const QString& text, const std::optional<QString>& language);
QSet<QString> localNumbers(const std::optional<QString>& language);
int allowedMisses(int letterCount);
int lcs(const Letters& a, const Letters& b);
// The stream position after a romanised hearing of a Hangul word, searched
// from `cursor` on.
std::optional<int> romanised(const QString& word, const std::vector<Token>& tokens, int cursor);
QString romanise(const QString& text);
QString soundSkeleton(const QString& text);
QString jamo(const QString& text);
std::optional<QString> kanji(long long value);
bool isHangul(const Character& character);
Script script(const Character& character);

// The grapheme clusters of a text, in order.
Letters characters(const QString& text);

// Word tables.
const QSet<QString>& numberWords();
const QSet<QString>& englishNegations();
const QSet<QString>& dateWords();
QString spelledPrefix();
// Two-letter code to the number words zero to twelve (index = value).
const std::map<QString, QStringList>& numberWordsByLanguage();
const QSet<QString>& articles();
const QStringList& initials();
const QStringList& vowels();
const QStringList& finals();  // index 0 is the blank of no final, never emitted
const QStringList& romanInitials();
const QStringList& romanFinals();

}  // namespace HeardCheck
