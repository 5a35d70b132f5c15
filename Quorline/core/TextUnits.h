#pragma once
// Facts about one UTF-16 unit of a text, as the splitter and the Markdown
// rules ask them: a position outside the text or on a surrogate has no
// character, so it is never a letter, number or blank.
#include <QString>

namespace TextUnits {

inline bool hasCharacter(const QString& text, int i) {
    return i >= 0 && i < text.size() && !text.at(i).isSurrogate();
}

// The whitespace-and-newline set: space separators, tab, U+000A to U+000D,
// U+0085, line and paragraph separators.
inline bool isBlankOrNewline(char32_t c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

// Space separators and tab only (no line breaks).
inline bool isBlank(char32_t c) { return c == 0x09 || QChar::category(c) == QChar::Separator_Space; }

inline bool isBlankOrNewlineAt(const QString& text, int i) {
    return hasCharacter(text, i) && isBlankOrNewline(text.at(i).unicode());
}

inline bool isNumberAt(const QString& text, int i) { return hasCharacter(text, i) && text.at(i).isNumber(); }
inline bool isLetterAt(const QString& text, int i) { return hasCharacter(text, i) && text.at(i).isLetter(); }

bool isUppercaseAt(const QString& text, int i);
bool isLowercaseAt(const QString& text, int i);

// Drops blanks and line breaks from both ends.
QString trimmedBlanksAndNewlines(const QString& text);
// Drops blanks and tabs (not line breaks) from both ends.
QString trimmedBlanks(const QString& text);

}  // namespace TextUnits
