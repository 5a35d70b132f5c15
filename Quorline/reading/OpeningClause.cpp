#include "reading/OpeningClause.h"

#include <algorithm>
#include <utility>

namespace OpeningClause {

namespace {

// A sentence shorter than this is made about as fast as its first piece.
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

int skipBlanks(const QString& text, int k) {
    while (k < text.size() && text.at(k).isSpace()) ++k;
    return k;
}

// Words counted from the start until `count` (-1: all of them), and where
// the text after the last one counted goes on.
std::pair<int, int> countWords(const QString& text, int count) {
    int words = 0;
    int k = skipBlanks(text, 0);
    while (k < text.size() && words != count) {
        int end = k;
        while (end < text.size() && !text.at(end).isSpace()) ++end;
        if (letters(text, k, end) > 0) ++words;
        k = skipBlanks(text, end);
    }
    return {words, k};
}

// Where the word after the first `count` words begins, or none when the
// sentence has no more words than that.
std::optional<int> afterWords(const QString& text, int count) {
    if (count <= 0) return std::nullopt;
    const auto [words, at] = countWords(text, count);
    return words == count && at < text.size() ? std::optional<int>(at) : std::nullopt;
}

}  // namespace

int wordCount(const QString& text) { return countWords(text, -1).first; }

bool endsAtClause(const QString& text) {
    int k = int(text.size());
    while (k > 0 && text.at(k - 1).isSpace()) --k;
    if (k == 0) return false;
    const QChar c = text.at(k - 1);
    return c == u',' || c == u';' || c == u':' || c == u'—' || c == u'–' || c == u'、' || c == u'，' || c == u'；' ||
           c == u'：';
}

std::optional<Cut> split(const QString& sentence, int atLeast) {
    if (sentence.trimmed().size() < shortestSentence) return std::nullopt;
    const int size = int(sentence.size());
    const int least = std::max(1, atLeast);
    // Beyond the early words a clause mark no longer keeps the first piece short.
    const int early = afterWords(sentence, std::max(earlyWords, least + 2)).value_or(size);
    for (int k = 0; k < size; ++k) {
        if (!endsClause(sentence, k)) continue;
        // Text without spaces has no words to count: its clause is its first piece.
        if (k >= early && sentence.left(k).contains(u' ')) break;
        const int rest = skipBlanks(sentence, k + 1);
        if (letters(sentence, 0, k) < leastHeadLetters) continue;
        // A clause of fewer words plays out before its rest is made: it joins the next.
        if (const auto last = afterWords(sentence, least - 1);
            least > 1 && (!last || k < *last) && sentence.left(k).contains(u' '))
            continue;
        if (letters(sentence, rest, size) < leastRestLetters) return std::nullopt;
        return Cut{rest, true};
    }
    const auto rest = afterWords(sentence, least);
    if (!rest || letters(sentence, *rest, size) < leastRestLetters) return std::nullopt;
    return Cut{*rest, false};
}

std::optional<int> contextStart(const QString& sentence, int rest) {
    // Longer words cost the rest more than its joint gains.
    constexpr int longestWord = 24;
    // Text written without blanks has no words to take one of.
    if (!sentence.contains(u' ')) return std::nullopt;
    int end = std::min(rest, int(sentence.size()));
    while (end > 0 && !sentence.at(end - 1).isLetterOrNumber()) --end;
    int start = end;
    while (start > 0 && !sentence.at(start - 1).isSpace()) --start;
    if (start == end || end - start > longestWord) return std::nullopt;
    return start;
}

double voicePause(const QString& sentence, int offset, const std::vector<std::vector<Word>>& pieces, bool clause) {
    std::vector<double> gaps;
    for (const std::vector<Word>& words : pieces) {
        for (size_t i = 0; i + 1 < words.size(); ++i) {
            const int from = std::clamp(words[i].range.end() - offset, 0, int(sentence.size()));
            const int to = std::clamp(words[i + 1].range.location - offset, from, int(sentence.size()));
            bool marked = false;
            for (int k = from; k < to; ++k) marked = marked || endsClause(sentence, k);
            if (marked == clause) gaps.push_back(std::max(0.0, words[i + 1].start - words[i].end));
        }
    }
    if (gaps.empty()) return clause ? usualClausePause : 0.0;
    if (!clause) return *std::min_element(gaps.begin(), gaps.end());
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
}

double restLead(double pause, bool clause) {
    // The rest's first sound keeps a few milliseconds of its own onset.
    constexpr double leastLead = 0.005;
    return std::max(leastLead, pause - (clause ? headTailAtClause : headTailBetweenWords));
}

}  // namespace OpeningClause
