/*
 * Cleans recognised text in a fixed order, each step working on the result of the one before, and
 * quotes text for the log. The patterns are built on first use and then shared by later calls.
 */
#include "recognition/SpeechText.h"

#include <map>
#include <memory>

#include "core/Log.h"
#include "platform/text/IcuRegex.h"
#include "recognition/KnownTerms.h"
#include "recognition/KoreanNumbers.h"

namespace SpeechText {

namespace {

// The brackets must enclose the whole text: "[music]" matches, "(music) hello" does not. The
// opening and closing signs need not be a pair.
const IcuRegex& annotationOnly() {
    static const IcuRegex re(QStringLiteral("^\\s*[\\*\\(\\[\\{][^\\)\\]\\}\\*]*[\\*\\)\\]\\}]\\s*$"));
    return re;
}

const std::map<QString, std::unique_ptr<IcuRegex>>& fillersByLanguage() {
    static const auto table = [] {
        std::map<QString, std::unique_ptr<IcuRegex>> t;
        // The comma before a filler goes with it: "so, um, yes" becomes "so yes".
        t["en"] = std::make_unique<IcuRegex>(QStringLiteral("(,\\s*)?\\b(um+|uh+|erm+|uhm+|hmm+)\\b[,.]?\\s*"),
                                             IcuRegex::CaseInsensitive);
        // Runs of 음 and doubled 어 or 그 standing alone; a single 그 is a word.
        t["ko"] = std::make_unique<IcuRegex>(QStringLiteral("(?<![가-힣])(음+|어{2,}|그{2,})(?![가-힣])[,.]?\\s*"));
        return t;
    }();
    return table;
}

// Line breaks do not count as blanks here; clean folds them into spaces before trimming.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimBlanks(const QString& s) {
    int from = 0, to = static_cast<int>(s.size());
    while (from < to && isBlank(s[from])) ++from;
    while (to > from && isBlank(s[to - 1])) --to;
    return s.mid(from, to - from);
}

QString capitalisedStart(const QString& s) {
    if (s.isEmpty()) return s;
    // A letter beyond the 16-bit range takes two QChars, which must be read and upper-cased
    // together.
    const char32_t first = s.at(0).isHighSurrogate() && s.size() > 1 ? QChar::surrogateToUcs4(s[0], s[1]) : s[0].unicode();
    if (QChar::category(first) != QChar::Letter_Lowercase) return s;
    const int width = first > 0xFFFF ? 2 : 1;
    return s.left(width).toUpper() + s.mid(width);
}

}  // namespace

QString quoted(const QString& text) {
    QString out = QStringLiteral("\"");
    // Walks whole code points, so a surrogate pair is never split.
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case U'"': out += QStringLiteral("\\\""); break;
        case U'\\': out += QStringLiteral("\\\\"); break;
        case U'\n': out += QStringLiteral("\\n"); break;
        case U'\r': out += QStringLiteral("\\r"); break;
        case U'\t': out += QStringLiteral("\\t"); break;
        default:
            if (c < 0x20 || c == 0x7F) out += QStringLiteral("\\u{%1}").arg(static_cast<uint>(c), 0, 16);
            else out += QString::fromUcs4(&c, 1);
        }
    }
    return out + u'"';
}

QString clean(const QString& input, const Prefs& prefs, const QString& language, bool quiet) {
    static const IcuRegex lineBreaks(QStringLiteral("\\s*\\n\\s*"));
    static const IcuRegex runsOfSpace(QStringLiteral("\\s{2,}"));
    static const IcuRegex spaceBeforePunctuation(QStringLiteral("\\s+([,.!?;:])"));

    // Folding comes first so that an annotation spread over several lines is still recognised
    // below.
    QString text = trimBlanks(lineBreaks.replaceAll(input, QStringLiteral(" ")));
    if (text.isEmpty()) return text;
    if (annotationOnly().contains(text)) {
        if (!quiet) Log::write("dictation: dropped sound annotation " + quoted(text));
        return {};
    }
    // A language without an entry skips the whole block, including the capitalising.
    const auto fillers = fillersByLanguage().find(language);
    if (prefs.removeFillers && fillers != fillersByLanguage().end()) {
        // A space is put in so the words on either side do not run together; the next steps remove
        // the surplus. "Um, so" ends as "So".
        text = fillers->second->replaceAll(text, QStringLiteral(" "));
        text = runsOfSpace.replaceAll(text, QStringLiteral(" "));
        text = spaceBeforePunctuation.replaceAll(text, QStringLiteral("$1"));
        text = capitalisedStart(trimBlanks(text));
    }
    if (language == QLatin1String("ko")) text = KoreanNumbers::apply(text);
    text = KnownTerms::apply(text, language, prefs.vocabularyTerms(language));
    // Runs last, so the user's pairs have the final say over known names. Each pair sees the
    // result of earlier ones, and matches inside words too.
    for (const auto& [from, to] : prefs.replacementPairs()) text.replace(from, to, Qt::CaseInsensitive);
    // A replacement may leave blanks at either end.
    return trimBlanks(text);
}

}  // namespace SpeechText
