/*
 * Splits text with ICU break iterators and answers character questions with ICU's property
 * functions. Grapheme and sentence splitting share one loop that collects every boundary, while
 * word splitting runs its own, since it must also ask what kind of segment it has just passed. All
 * positions are UTF-16 units, which QString and ICU share, so they index the QString directly.
 */
#include "platform/text/TextBreaks.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace {

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

icu::Locale localeOf(const QString& code) {
    return code.isEmpty() ? icu::Locale::getRoot() : icu::Locale(code.toUtf8().constData());
}

std::vector<int> boundaries(icu::BreakIterator* it, const QString& text) {
    std::vector<int> out;
    // Without an iterator the whole text is one segment: {0, size}, or {0} for empty text, the
    // same shape the loop below gives.
    if (!it) {
        out = {0};
        if (!text.isEmpty()) out.push_back(static_cast<int>(text.size()));
        return out;
    }
    // The iterator refers to this string instead of owning a copy, so it must be a local that
    // outlives the loop, not a temporary.
    icu::UnicodeString u = toIcu(text);
    it->setText(u);
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) out.push_back(p);
    return out;
}

}  // namespace

namespace TextBreaks {

std::vector<int> graphemeBoundaries(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return boundaries(U_SUCCESS(status) ? it.get() : nullptr, text);
}

int graphemeCount(const QString& text) {
    // Boundaries enclose one segment fewer than their number: "e" plus a combining accent gives
    // {0, 2}, so 1, and empty text gives {0}, so 0.
    return std::max(0, static_cast<int>(graphemeBoundaries(text).size()) - 1);
}

std::vector<std::pair<int, int>> words(const QString& text, const QString& locale) {
    std::vector<std::pair<int, int>> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(localeOf(locale), status));
    if (U_FAILURE(status)) return out;
    icu::UnicodeString u = toIcu(text);
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // The rule status describes the segment that ends at the current position, so it is read
        // before the iterator moves on. "Hi, you" gives (0, 2) and (4, 3).
        if (it->getRuleStatus() != UBRK_WORD_NONE) out.emplace_back(start, end - start);
    }
    return out;
}

std::vector<int> sentenceBoundaries(const QString& text, const QString& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createSentenceInstance(localeOf(locale), status));
    return boundaries(U_SUCCESS(status) ? it.get() : nullptr, text);
}

}  // namespace TextBreaks

namespace UnicodeFacts {

QString scriptCode(char32_t cp) {
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode code = uscript_getScript(static_cast<UChar32>(cp), &status);
    // ICU reports an error for values above U+10FFFF; "Zzzz" is the ISO 15924 code for an unknown
    // script.
    if (U_FAILURE(status)) return QStringLiteral("Zzzz");
    return QString::fromLatin1(uscript_getShortName(code));
}

bool isLetter(char32_t cp) { return u_isalpha(static_cast<UChar32>(cp)); }
bool isDigit(char32_t cp) { return u_isdigit(static_cast<UChar32>(cp)); }
bool isWhitespace(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }
// Covers the Unicode punctuation categories only; symbols such as "+" or "$" are not included.
bool isPunctuation(char32_t cp) { return u_ispunct(static_cast<UChar32>(cp)); }
int generalCategory(char32_t cp) { return u_charType(static_cast<UChar32>(cp)); }

}  // namespace UnicodeFacts
