/*
 * Finds a number followed by a date or time unit, reads its value and writes it back as digits.
 * One regex gathers generous candidates; the loop in apply() then throws out those that are more
 * likely ordinary words, using the neighbouring candidates as context. Whatever is refused stays
 * as it was written.
 */
#include "recognition/KoreanNumbers.h"

#include <QHash>
#include <limits>
#include <optional>

#include "platform/text/IcuRegex.h"
#include "platform/text/TextBreaks.h"

namespace KoreanNumbers {

namespace {

const QHash<QChar, int>& digits() {
    static const QHash<QChar, int> t = {{u'영', 0}, {u'공', 0}, {u'일', 1}, {u'이', 2}, {u'삼', 3}, {u'사', 4},
                                        {u'오', 5}, {u'육', 6}, {u'칠', 7}, {u'팔', 8}, {u'구', 9}};
    return t;
}

const QHash<QChar, int>& units() {
    static const QHash<QChar, int> t = {{u'십', 10}, {u'백', 100}, {u'천', 1000}};
    return t;
}

// The native counting words of clock hours.
const QHash<QString, int>& hours() {
    static const QHash<QString, int> t = {
        {"한", 1},      {"두", 2},      {"세", 3},      {"네", 4},      {"다섯", 5},    {"여섯", 6},
        {"일곱", 7},    {"여덟", 8},    {"아홉", 9},    {"열", 10},     {"열한", 11},   {"열두", 12},
        {"열세", 13},   {"열네", 14},   {"열다섯", 15}, {"열여섯", 16}, {"열일곱", 17}, {"열여덟", 18},
        {"열아홉", 19}, {"스물", 20},   {"스물한", 21}, {"스물두", 22}, {"스물세", 23}, {"스물네", 24},
    };
    return t;
}

// The last line serves both minutes and seconds. A value out of range leaves the words alone, so
// 십삼월 is not turned into a 13th month.
bool inRange(const QString& unit, long long v) {
    if (unit == u"년") return v >= 1 && v <= 9999;
    if (unit == u"월") return v >= 1 && v <= 12;
    if (unit == u"일") return v >= 1 && v <= 31;
    if (unit == u"시") return v >= 0 && v <= 24;
    return v >= 0 && v <= 59;  // 분, 초
}

// Group 1 is the number, group 2 the unit. The number class is a loose set of single characters,
// so nonsense gets through here and is refused later by integer(). It also contains 일, so the unit
// is found by backing off: 이십일일 splits into 이십일 and 일, the 21st. After the unit only a listed
// particle or a non-word character may follow, and the look-ahead leaves it out of the match.
const IcuRegex& pattern() {
    static const IcuRegex re(QStringLiteral(
        "(?<![가-힣A-Za-z0-9])([0-9영공일이삼사오육칠팔구십백천한두세네다섯여섯일곱여덟아홉열스물](?:[ \\t]*[0-9영공일"
        "이삼사오육칠팔구십백천한두세네다섯여섯일곱여덟아홉열스물])*|시|유)[ \\t]*(년|월|일|시|분|초)(?=$|[^가-힣A-Za-z0-9]|"
        "(?:이랑|하고|에서|부터|까지|에는|에도|으로|이라|이야|입니다|인데|이나|이면|이고|인|에|은|는|을|를|과|와|이|가|도|만|의|로)"
        "(?:은|는|도|만)?(?=$|[^가-힣A-Za-z0-9]))"));
    return re;
}

bool asciiDigits(const QString& s) {
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Sums coefficient times unit from left to right: 이천이십육 is 2×1000 + 2×10 + 6 = 2026. A bare unit
// counts once, so 십오 is 15. Zero is read only as a lone character. Two digits in a row, digits
// mixed with words, and an overflowing digit string all give none.
std::optional<long long> integer(const QString& s) {
    if (asciiDigits(s)) {
        bool ok = false;
        const long long v = s.toLongLong(&ok);
        return ok ? std::optional<long long>(v) : std::nullopt;
    }
    if (s.size() == 1 && digits().contains(s[0])) return digits().value(s[0]);
    long long total = 0, limit = 10000;
    int i = 0;
    while (true) {
        if (i >= s.size()) return total;
        QChar c = s[i++];
        long long coefficient = 1;
        if (digits().contains(c) && digits().value(c) >= 1) {
            coefficient = digits().value(c);
            if (i >= s.size()) return total + coefficient;
            c = s[i++];
            if (digits().contains(c) && digits().value(c) >= 1) return std::nullopt;
        }
        if (!units().contains(c)) return std::nullopt;
        const int unit = units().value(c);
        // Units must strictly fall, which refuses 십백 and 십십.
        if (unit >= limit) return std::nullopt;
        total += coefficient * unit;
        limit = unit;
    }
}

struct Spoken {
    RegexMatch match;
    QString spoken, unit;
};

QString withoutSpaces(const QString& s) {
    QString out;
    for (const QChar c : s)
        if (!c.isSpace()) out += c;
    return out;
}

QString trimmedBlanks(const QString& s) {
    int from = 0, to = static_cast<int>(s.size());
    while (from < to && (s[from] == u' ' || s[from] == u'\t' || s[from].category() == QChar::Separator_Space)) ++from;
    while (to > from && (s[to - 1] == u' ' || s[to - 1] == u'\t' || s[to - 1].category() == QChar::Separator_Space)) --to;
    return s.mid(from, to - from);
}

bool validMonth(const Spoken& p) {
    if (p.unit != u"월") return false;
    if (p.spoken == u"시" || p.spoken == u"유") return true;
    const auto v = integer(p.spoken);
    return v && *v >= 1 && *v <= 12;
}

}  // namespace

QString apply(const QString& text) {
    std::vector<Spoken> found;
    for (const RegexMatch& m : pattern().allMatches(text))
        found.push_back({m, withoutSpaces(m.captured(text, 1)), m.captured(text, 2)});
    if (found.empty()) return text;
    QString result = text;
    // Works from the back because the offsets belong to the unchanged text; a replacement then
    // never shifts a match still to come.
    for (size_t k = found.size(); k-- > 0;) {
        const Spoken& m = found[k];
        const QString after = text.mid(m.match.end(), 1);
        // 일 is also an everyday word, so a spelled-out day needs a valid month before it, at most
        // 40 characters away and in the same sentence. 삼월 십오일 becomes 3월 15일, while 십오일 alone
        // stays.
        if (m.unit == u"일" && !asciiDigits(m.spoken)) {
            bool month = false;
            for (size_t j = 0; j < k && !month; ++j) {
                const Spoken& p = found[j];
                if (!validMonth(p) || p.match.end() > m.match.start) continue;
                const QString between = text.mid(p.match.end(), m.match.start - p.match.end());
                if (TextBreaks::graphemeCount(between) >= 41) continue;
                bool sentenceEnd = false;
                for (const QChar c : between)
                    if (QStringLiteral(".!?。！？\n").contains(c)) sentenceEnd = true;
                month = !sentenceEnd;
            }
            if (!month) continue;
        }
        // 분의 also forms fractions, as in 삼분의 일, one third.
        if (m.unit == u"분" && after == u"의") continue;
        // 이 분 can also mean "this person", so a single spelled digit counts as minutes only right
        // after an hour: 세 시 오 분 gives 5분.
        if (m.unit == u"분" && m.spoken.size() == 1 && digits().contains(m.spoken[0])) {
            bool hour = false;
            for (size_t j = 0; j < k; ++j) {
                const Spoken& p = found[j];
                if (p.unit == u"시" && p.match.end() <= m.match.start &&
                    trimmedBlanks(text.mid(p.match.end(), m.match.start - p.match.end())).isEmpty())
                    hour = true;
            }
            if (!hour) continue;
        }
        // 시 followed by the object particle may be a poem rather than an hour.
        if (m.unit == u"시" && after == u"를") continue;
        std::optional<long long> value;
        if (m.unit == u"월" && m.spoken == u"시") value = 10;
        else if (m.unit == u"월" && m.spoken == u"유") value = 6;
        else if (m.unit == u"시" && hours().contains(m.spoken)) value = hours().value(m.spoken);
        else {
            value = integer(m.spoken);
            if (!value) continue;
            // Clock hours up to twelve are spoken with native words, so 이 시 is left alone, while
            // 십삼 시 becomes 13시.
            if (m.unit == u"시" && !asciiDigits(m.spoken) && *value >= 1 && *value <= 12) continue;
        }
        if (!inRange(m.unit, *value)) continue;
        result.replace(m.match.start, m.match.length, QString::number(*value) + m.unit);
    }
    return result;
}

}  // namespace KoreanNumbers
