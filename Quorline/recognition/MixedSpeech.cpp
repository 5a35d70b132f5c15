/*
 * Picks a style sample and a glossary from the declared languages and the take's language, and
 * checks decoded text for an echo of a sample. The glossary asks the same function that picks the
 * sample, so common terms are added exactly when a sample applies. Both tables are built on first
 * use and only read afterwards.
 */
#include "recognition/MixedSpeech.h"

#include <vector>

namespace MixedSpeech {

const std::map<QString, QString>& samples() {
    static const std::map<QString, QString> table = {
        {QStringLiteral("ko"),
         QStringLiteral("오늘 미팅에서 프로젝트 스케줄 얘기했는데, iOS 테스트 이슈는 Jira에 올리고 URL은 Notion에 "
                        "정리할게요. Let's sync tomorrow morning.")},
    };
    return table;
}

const QStringList& commonTerms() {
    static const QStringList terms = {"GitHub", "Slack", "Figma", "Notion", "Jira", "Zoom", "Google Docs",
                                      "API",    "PR",    "CI",    "QA",     "iOS",  "URL"};
    return terms;
}

std::optional<QString> style(const QStringList& languages, const QString& language) {
    if (!languages.contains(QStringLiteral("en"))) return std::nullopt;
    const auto& table = samples();
    // The table has no entry for English, so an English take joins the samples of the declared
    // languages: "en" with "ko" gives the Korean one, "en" alone gives none.
    if (language == QLatin1String("en")) {
        QStringList found;
        for (const QString& code : languages) {
            auto it = table.find(code);
            if (it != table.end()) found << it->second;
        }
        if (found.isEmpty()) return std::nullopt;
        return found.join(u' ');
    }
    auto it = table.find(language);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

QStringList vocabulary(const QStringList& terms, const QStringList& languages, const QString& language) {
    if (!style(languages, language)) return terms;
    QStringList out;
    for (const QString& term : commonTerms())
        if (!terms.contains(term)) out << term;
    out << terms;
    return out;
}

namespace {

// Lower-cased whitespace pieces, each kept to its letters and digits.
std::vector<QString> echoWords(const QString& text) {
    std::vector<QString> words;
    const QString lower = text.toLower();
    QString piece;
    auto flush = [&] {
        if (!piece.isEmpty()) words.push_back(piece);
        piece.clear();
    };
    // Going by code points keeps a surrogate pair whole. Punctuation vanishes without splitting a
    // word, so "Let's" becomes "lets".
    for (const char32_t c : lower.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (QChar::isSpace(c)) {
            flush();
        } else if (QChar::isLetterOrNumber(c)) {
            piece += one;
        }
    }
    flush();
    return words;
}

}  // namespace

bool echoes(const QString& text, const QString& sample) {
    const auto heard = echoWords(text);
    const auto said = echoWords(sample);
    // The sizes are unsigned, so n - 3 below would wrap round for a shorter text.
    if (heard.size() < 3 || said.size() < 3) return false;
    const size_t n = heard.size();
    for (size_t i = 0; i + 3 <= said.size(); ++i)
        if (said[i] == heard[n - 3] && said[i + 1] == heard[n - 2] && said[i + 2] == heard[n - 1]) return true;
    return false;
}

}  // namespace MixedSpeech
