#pragma once
// Characters as the user sees them (extended grapheme clusters) and the
// Unicode facts the dictation rules ask of a character's first scalar.
// Pure; any thread.
#include <QString>
#include <QStringList>

namespace TextCharacters {

// The clusters of a text, in order.
QStringList split(const QString& text);
int count(const QString& text);
// The last `n` characters. Only the end of the text is examined, so a long
// text costs no more than a short one.
QString lastCharacters(const QString& text, int n);

char32_t firstScalar(const QString& character);
// Facts of a character's first scalar: White_Space, Alphabetic, a
// Numeric_Type, general category Ps or Pi.
bool isWhitespace(const QString& character);
bool isLetter(const QString& character);
bool isNumber(const QString& character);
bool isOpener(const QString& character);
inline bool isLetterOrNumber(const QString& c) { return isLetter(c) || isNumber(c); }
// Every scalar has the general category Cf.
bool isFormat(const QString& character);
bool isPunctuationOrSymbol(const QString& character);
bool isASCIIDigit(const QString& character);

}  // namespace TextCharacters
