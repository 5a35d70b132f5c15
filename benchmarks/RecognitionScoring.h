#pragma once
// How recognised text is scored against a transcript: words compared the way
// a word-error count compares them (case, punctuation, hyphens, written
// forms such as "Mr." for "mister" and digits for number words all
// normalised), characters for languages written without spaces.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <map>
#include <vector>

namespace scoring {

inline QString numberWords(int n) {
    static const char* ones[] = {"zero",     "one",     "two",     "three",     "four",     "five",    "six",
                                 "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
                                 "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    static const char* tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
    if (n < 20) return QString::fromLatin1(ones[n]);
    if (n < 100) return QString::fromLatin1(tens[n / 10]) + (n % 10 ? QString(" ") + ones[n % 10] : QString());
    if (n < 1000) return numberWords(n / 100) + " hundred" + (n % 100 ? " " + numberWords(n % 100) : QString());
    return QString::number(n);
}

// The words of an English text as a transcript writes them.
inline QStringList words(const QString& text) {
    static const std::map<QString, QString> written = {
        {"mr", "mister"}, {"mrs", "missus"}, {"dr", "doctor"}, {"st", "saint"}, {"&", "and"}};
    QString t = text.toLower();
    t.replace(QRegularExpression(QStringLiteral("[-\u2010-\u2015]")), QStringLiteral(" "));
    t.replace(QChar(0x2019), QChar('\''));
    QStringList out;
    for (const QString& raw : t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        QString w = raw;
        w.remove(QRegularExpression(QStringLiteral("[^a-z0-9'&]")));
        while (w.startsWith(u'\'')) w.remove(0, 1);
        while (w.endsWith(u'\'')) w.chop(1);
        if (w.isEmpty()) continue;
        if (const auto it = written.find(w); it != written.end()) w = it->second;
        bool digits = false;
        const int n = w.toInt(&digits);
        if (digits && n >= 0) {
            out << numberWords(n).split(u' ');
            continue;
        }
        out << w;
    }
    return out;
}

// The characters of a text without spaces or punctuation.
inline QStringList characters(const QString& text) {
    QStringList out;
    for (const QChar c : text)
        if (c.isLetterOrNumber()) out << QString(c);
    return out;
}

// The edit distances of `a` against every start of `b`: element j is that
// against b's first j words.
inline std::vector<int> editDistances(const QStringList& a, const QStringList& b) {
    std::vector<int> row(static_cast<size_t>(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[static_cast<size_t>(j)];
            row[static_cast<size_t>(j)] =
                std::min({above + 1, row[static_cast<size_t>(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row;
}

inline int editDistance(const QStringList& a, const QStringList& b) { return editDistances(a, b).back(); }

struct PrefixScore {
    int wrong = 0;  // words wrong
    int words = 0;  // of the start of the text the recording covered
};

// What was heard of a text stopped part of the way, against the start of the
// text it fits best that holds at least the first `atLeast` words (those
// surely played): the rest of the text was never heard.
inline PrefixScore prefixScore(const QStringList& heard, const QStringList& text, qsizetype atLeast) {
    const std::vector<int> row = editDistances(heard, text);
    PrefixScore best{row.back(), int(text.size())};
    for (size_t j = size_t(std::clamp<qsizetype>(atLeast, 0, text.size())); j < row.size(); ++j)
        if (row[j] < best.wrong) best = {row[j], int(j)};
    return best;
}

}  // namespace scoring
