#include "core/TextUnits.h"

#include <unicode/uchar.h>

namespace TextUnits {

// The Unicode Uppercase and Lowercase properties (which include letters such
// as circled capitals), not only the Lu and Ll categories.
bool isUppercaseAt(const QString& text, int i) {
    return hasCharacter(text, i) && u_isUUppercase(static_cast<UChar32>(text.at(i).unicode()));
}

bool isLowercaseAt(const QString& text, int i) {
    return hasCharacter(text, i) && u_isULowercase(static_cast<UChar32>(text.at(i).unicode()));
}

template <typename Pred>
static QString trimmedBy(const QString& text, Pred isTrimmed) {
    int start = 0;
    int end = static_cast<int>(text.size());
    while (start < end && isTrimmed(text.at(start).unicode())) ++start;
    while (end > start && isTrimmed(text.at(end - 1).unicode())) --end;
    return text.mid(start, end - start);
}

QString trimmedBlanksAndNewlines(const QString& text) {
    return trimmedBy(text, [](char16_t c) { return isBlankOrNewline(c); });
}

QString trimmedBlanks(const QString& text) { return trimmedBy(text, [](char16_t c) { return isBlank(c); }); }

}  // namespace TextUnits
