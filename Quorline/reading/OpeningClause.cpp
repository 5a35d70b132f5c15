#include "reading/OpeningClause.h"

namespace OpeningClause {

namespace {

// A sentence shorter than this is made about as fast as its clause.
constexpr int shortestSentence = 30;
constexpr int leastHeadLetters = 5;
constexpr int leastRestLetters = 10;

int letters(const QString& text, int from, int to) {
    int n = 0;
    for (int k = from; k < to; ++k) n += text.at(k).isLetterOrNumber() ? 1 : 0;
    return n;
}

// Marks that end a clause; the ones of Chinese and Japanese need no blank.
bool endsClause(const QString& text, int k) {
    const QChar c = text.at(k);
    if (c == u'、' || c == u'，' || c == u'；' || c == u'：') return true;
    const bool mark = c == u',' || c == u';' || c == u':' || c == u'—' || c == u'–';
    // "1,000" and "3:30" are not clauses.
    return mark && k + 1 < text.size() && text.at(k + 1).isSpace();
}

}  // namespace

std::optional<int> split(const QString& sentence) {
    if (sentence.trimmed().size() < shortestSentence) return std::nullopt;
    for (int k = 0; k < sentence.size(); ++k) {
        if (!endsClause(sentence, k)) continue;
        int rest = k + 1;
        while (rest < sentence.size() && sentence.at(rest).isSpace()) ++rest;
        if (letters(sentence, 0, k) < leastHeadLetters) continue;
        if (letters(sentence, rest, int(sentence.size())) < leastRestLetters) return std::nullopt;
        return rest;
    }
    return std::nullopt;
}

}  // namespace OpeningClause
