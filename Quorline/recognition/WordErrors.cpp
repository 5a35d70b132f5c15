/*
 * Splits texts into comparable words and counts the fewest word edits between two such lists.
 * `distance` compares strings exactly, so both lists should come from `spokenWords`.
 */
#include "recognition/WordErrors.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace WordErrors {

QStringList spokenWords(const QString& text) {
    static const QHash<QString, QString> spoken{
        {"mr", "mister"}, {"mrs", "missus"}, {"dr", "doctor"}, {"st", "saint"}, {"jr", "junior"}};
    // Apostrophes stay, so "don't" is one word; digits separate words and are dropped.
    static const QRegularExpression between(QStringLiteral("[^a-z']+"));
    QStringList out;
    for (const QString& w : text.toLower().split(between, Qt::SkipEmptyParts)) out << spoken.value(w, w);
    return out;
}

int distance(const QStringList& reference, const QStringList& heard) {
    // `row[j]` is the distance from the reference words read so far to the first j heard;
    // `diagonal` saves the previous row's left neighbour before it is overwritten.
    std::vector<int> row(static_cast<size_t>(heard.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const int above = row[static_cast<size_t>(j)];
            row[static_cast<size_t>(j)] = std::min({above + 1, row[static_cast<size_t>(j - 1)] + 1,
                                                    diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

}  // namespace WordErrors
