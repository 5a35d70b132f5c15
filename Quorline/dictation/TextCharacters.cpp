/*
 * Cuts text into grapheme clusters and classifies a cluster by its Unicode properties. TextBreaks
 * finds the boundaries and ICU answers the property questions, mostly about the scalar that
 * firstScalar extracts. The functions share no state, and the classifying ones answer false for an
 * empty string.
 */
#include "dictation/TextCharacters.h"

#include <unicode/uchar.h>

#include "platform/text/TextBreaks.h"

namespace TextCharacters {

QStringList split(const QString& text) {
    QStringList out;
    const std::vector<int> b = TextBreaks::graphemeBoundaries(text);
    // Each pair of neighbouring boundaries encloses one cluster. Comparing i + 1 avoids size() -
    // 1, which would wrap around on an empty list.
    for (std::size_t i = 0; i + 1 < b.size(); ++i) out << text.mid(b[i], b[i + 1] - b[i]);
    return out;
}

int count(const QString& text) { return text.isEmpty() ? 0 : TextBreaks::graphemeCount(text); }

QString lastCharacters(const QString& text, int n) {
    if (n <= 0) return {};
    // A cluster rarely passes a handful of units; 32 per character is ample.
    const int window = std::min<qsizetype>(text.size(), static_cast<qsizetype>(n) * 32);
    const bool cut = window < text.size();
    const QString end = text.right(window);
    const std::vector<int> b = TextBreaks::graphemeBoundaries(end);
    int clusters = static_cast<int>(b.size()) - 1;
    // The first cluster of a cut window may be the tail of a longer one.
    int firstWhole = cut && clusters > 0 ? 1 : 0;
    // For n = 3 and 500 units the window is 96; if it holds 40 clusters, the result starts at
    // cluster 37. If a cut window holds just 3, the first is skipped and only 2 come back.
    const int from = std::max(firstWhole, clusters - n);
    return end.mid(b[static_cast<std::size_t>(from)]);
}

char32_t firstScalar(const QString& c) {
    if (c.isEmpty()) return 0;
    // A lone surrogate is not combined; it comes back as its own code unit.
    if (c.size() >= 2 && c.at(0).isHighSurrogate() && c.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(c.at(0), c.at(1));
    return c.at(0).unicode();
}

bool isWhitespace(const QString& c) { return !c.isEmpty() && u_hasBinaryProperty(firstScalar(c), UCHAR_WHITE_SPACE); }
bool isLetter(const QString& c) { return !c.isEmpty() && u_hasBinaryProperty(firstScalar(c), UCHAR_ALPHABETIC); }
bool isNumber(const QString& c) {
    // Wider than decimal digits: fractions such as ½ and superscripts count too.
    return !c.isEmpty() && u_getIntPropertyValue(firstScalar(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isOpener(const QString& c) {
    if (c.isEmpty()) return false;
    const int8_t t = u_charType(firstScalar(c));
    // Straight quotes are in neither category, so callers that care must test for them separately.
    return t == U_START_PUNCTUATION || t == U_INITIAL_PUNCTUATION;
}

bool isFormat(const QString& c) {
    if (c.isEmpty()) return false;
    // Every scalar is checked, because a visible base character followed by a joiner must not pass
    // as format.
    for (char32_t s : c.toUcs4())
        if (u_charType(s) != U_FORMAT_CHAR) return false;
    return true;
}

bool isPunctuationOrSymbol(const QString& c) {
    if (c.isEmpty()) return false;
    const uint32_t mask = U_GC_P_MASK | U_GC_S_MASK;
    return (U_GET_GC_MASK(firstScalar(c)) & mask) != 0;
}

// The size test rejects a digit that carries a combining mark; full-width digits fail the range.
bool isASCIIDigit(const QString& c) { return c.size() == 1 && c.at(0) >= u'0' && c.at(0) <= u'9'; }

}  // namespace TextCharacters
