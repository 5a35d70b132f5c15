// Hangul spelled out: each syllable's jamo, and its romanisation, from the
// tables of initials, vowels and finals.
#include "recognition/HeardCheck.h"

namespace HeardCheck {

namespace {

const QStringList& romanVowels() {
    static const QStringList table = {"a",  "ae", "ya", "yae", "eo", "e",  "yeo", "ye", "o",  "wa", "wae",
                                      "oe", "yo", "u",  "wo",  "we", "wi", "yu",  "eu", "ui", "i"};
    return table;
}

QStringList charactersOf(const QString& s) {
    QStringList out;
    for (QChar c : s) out << QString(c);
    return out;
}

// Spells each Hangul syllable of a text from three tables indexed by its
// initial, vowel and final (final 0, no final, adds nothing); other scalars
// are dropped.
QString spellSyllables(const QString& text, const QStringList& initial, const QStringList& vowel,
                       const QStringList& final) {
    QString out;
    for (char32_t cp : text.toUcs4()) {
        if (cp < kSyllableFirst || cp > kSyllableLast) continue;
        const int v = static_cast<int>(cp - kSyllableFirst);
        out += initial[v / 588];
        out += vowel[(v % 588) / 28];
        if (v % 28 != 0) out += final[v % 28];
    }
    return out;
}

}  // namespace

const QStringList& initials() {
    static const QStringList table = charactersOf(QStringLiteral("ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ"));
    return table;
}

const QStringList& vowels() {
    static const QStringList table = charactersOf(QStringLiteral("ㅏㅐㅑㅒㅓㅔㅕㅖㅗㅘㅙㅚㅛㅜㅝㅞㅟㅠㅡㅢㅣ"));
    return table;
}

const QStringList& finals() {
    static const QStringList table = QStringList{" "} + charactersOf(QStringLiteral("ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅄㅅㅆㅇㅈㅊㅋㅌㅍㅎ"));
    return table;
}

const QStringList& romanInitials() {
    static const QStringList table = {"g", "kk", "n", "d",  "tt", "r", "m", "b", "pp", "s",
                                      "ss", "",  "j", "jj", "ch", "k", "t", "p", "h"};
    return table;
}

const QStringList& romanFinals() {
    static const QStringList table = {"",  "k", "k", "k", "n", "n", "n", "t", "l", "k", "m", "l", "l", "l",
                                      "p", "l", "m", "p", "p", "t", "t", "ng", "t", "t", "k", "t", "p", "t"};
    return table;
}

QString jamo(const QString& text) { return spellSyllables(text, initials(), vowels(), finals()); }

QString romanise(const QString& text) { return spellSyllables(text, romanInitials(), romanVowels(), romanFinals()); }

}  // namespace HeardCheck
