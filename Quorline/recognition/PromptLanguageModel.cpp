/*
 * Builds a small bigram language model from prompt text. phrases() cuts the text into lists of
 * accepted words, and arpa() counts the word pairs within each list and writes them as ARPA text.
 * Some probability is held back from the pairs seen and handed to single words through backoff
 * weights, so unseen pairs stay possible.
 */
#include "recognition/PromptLanguageModel.h"

#include <cmath>
#include <map>
#include <set>

namespace PromptLanguageModel {

std::vector<QStringList> phrases(const QString& prompt, const std::function<bool(const QString&)>& known) {
    std::vector<QStringList> out;
    QStringList phrase;
    QString word;
    // A rejected word is dropped without ending the phrase, so its neighbours become a pair.
    // Closing quotes are stripped, while the apostrophe in "don't" stays.
    auto endWord = [&] {
        while (word.endsWith(u'\'')) word.chop(1);
        if (!word.isEmpty() && known(word)) phrase << word;
        word.clear();
    };
    auto endPhrase = [&] {
        endWord();
        if (!phrase.isEmpty()) out.push_back(phrase);
        phrase.clear();
    };
    for (const QChar c : prompt.toLower()) {
        // A leading apostrophe is skipped, and a digit ends the word: "mp3" gives "mp".
        if (c.isLetter() || (c == u'\'' && !word.isEmpty())) word += c;
        else if (QStringLiteral(".,!?;:").contains(c)) endPhrase();
        else endWord();
    }
    // Text need not end in punctuation, so the last phrase is flushed here.
    endPhrase();
    return out;
}

QByteArray arpa(const std::vector<QStringList>& phrases) {
    constexpr double discount = 0.5;
    std::map<QString, double> unigrams;
    std::map<QString, std::map<QString, double>> bigrams;
    double total = 0;
    for (const QStringList& p : phrases) {
        QString previous = QStringLiteral("<s>");
        QStringList words = p;
        words << QStringLiteral("</s>");
        for (const QString& w : words) {
            unigrams[w] += 1;
            total += 1;
            bigrams[previous][w] += 1;
            previous = w;
        }
    }
    if (total == 0) return {};
    // Add-one unigrams over the words seen; <s> only starts phrases.
    const double vocabulary = static_cast<double>(unigrams.size());
    std::map<QString, double> p1;
    // For the one phrase "a b", total and vocabulary are both 3, so a, b and </s> each get 2/6.
    for (const auto& [w, c] : unigrams) p1[w] = (c + 1) / (total + vocabulary);
    std::map<QString, double> backoff;
    size_t bigramCount = 0;
    for (const auto& [history, next] : bigrams) {
        double seen = 0, mass = 0;
        for (const auto& [w, c] : next) {
            seen += c;
            mass += p1[w];
        }
        bigramCount += next.size();
        const double left = discount * static_cast<double>(next.size()) / seen;
        // In that example <s> is followed only by a: left is 0.5, mass 1/3, the weight 0.75. Mass
        // reaches 1 when every word follows the history, which would divide by zero.
        backoff[history] = mass < 1 ? left / (1 - mass) : 1;
    }
    auto log10 = [](double v) { return QByteArray::number(std::log10(v), 'f', 6); };
    QByteArray out = "\\data\\\n";
    // The extra one is <s>, which is only ever a history and so is not among the counted unigrams.
    out += "ngram 1=" + QByteArray::number(static_cast<qulonglong>(unigrams.size() + 1)) + "\n";
    out += "ngram 2=" + QByteArray::number(static_cast<qulonglong>(bigramCount)) + "\n\n\\1-grams:\n";
    out += "-99.000000 <s> " + log10(backoff[QStringLiteral("<s>")]) + "\n";
    for (const auto& [w, p] : p1) {
        out += log10(p) + " " + w.toUtf8();
        if (backoff.count(w)) out += " " + log10(backoff[w]);
        out += "\n";
    }
    out += "\n\\2-grams:\n";
    for (const auto& [history, next] : bigrams) {
        double seen = 0;
        for (const auto& [w, c] : next) seen += c;
        for (const auto& [w, c] : next) out += log10((c - discount) / seen) + " " + history.toUtf8() + " " + w.toUtf8() + "\n";
    }
    out += "\n\\end\\\n";
    return out;
}

}  // namespace PromptLanguageModel
