#pragma once
// Text boundaries and character facts from ICU, as QString (UTF-16) indices.
#include <QString>
#include <utility>
#include <vector>

namespace TextBreaks {
// Boundaries between user-perceived characters, 0 and text.size() included.
std::vector<int> graphemeBoundaries(const QString& text);
// Number of user-perceived characters.
int graphemeCount(const QString& text);
// (start, length) of each word ICU's word iterator finds (letters, numbers,
// kana, ideographs); blanks and punctuation are left out.
std::vector<std::pair<int, int>> words(const QString& text, const QString& locale = {});
// Sentence boundaries, 0 and text.size() included.
std::vector<int> sentenceBoundaries(const QString& text, const QString& locale = {});
}

namespace UnicodeFacts {
// The ICU short script code of a code point ("Latn", "Hang", "Hani", "Zyyy"...).
QString scriptCode(char32_t codePoint);
bool isLetter(char32_t codePoint);
bool isDigit(char32_t codePoint);
bool isWhitespace(char32_t codePoint);
bool isPunctuation(char32_t codePoint);
// General category long name, for checks and diagnostics.
int generalCategory(char32_t codePoint);
}
