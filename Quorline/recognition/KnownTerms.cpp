/*
 * Replaces loose spellings of a few names with one fixed form. The rule tables are compiled on
 * first use and then shared. Each call picks the rules for its language, drops those the user's
 * own terms overrule, and runs the rest in table order, each on the output of the one before.
 */
#include "recognition/KnownTerms.h"

#include <QSet>
#include <memory>
#include <vector>

#include "platform/text/IcuRegex.h"

namespace KnownTerms {

namespace {

struct Rule {
    std::unique_ptr<IcuRegex> pattern;
    QString canonical;
};

// The name must not touch a letter or digit of any script on either side.
std::vector<Rule> rules(const std::vector<std::pair<const char*, const char*>>& table) {
    std::vector<Rule> out;
    // Alternatives are regex syntax, not plain text. The group around them makes both look-arounds
    // hold for the whole alternation; without it they would bind only to its outer branches.
    for (const auto& [alternatives, canonical] : table)
        out.push_back({std::make_unique<IcuRegex>(QStringLiteral("(?<![\\p{L}\\p{N}])(?:") +
                                                      QString::fromUtf8(alternatives) +
                                                      QStringLiteral(")(?![\\p{L}\\p{N}])"),
                                                  IcuRegex::CaseInsensitive),
                       QString::fromUtf8(canonical)});
    return out;
}

const std::vector<Rule>& everywhere() {
    static const std::vector<Rule> r = rules({{"readme", "README"},
                                              {"vs ?code|vscode|v\\.?s\\.? code", "VS Code"},
                                              {"git ?hub", "GitHub"},
                                              {"figma", "Figma"},
                                              {"jira", "Jira"}});
    return r;
}

// In English "slack" is an ordinary word.
const std::vector<Rule>& nonEnglishOnly() {
    static const std::vector<Rule> r = rules({{"slack", "Slack"}});
    return r;
}

// The canonical term as a replacement template that means itself.
QString literalTemplate(const QString& s) {
    // A replacement template reads $ as a group reference and a backslash as an escape, so both
    // get a backslash in front.
    QString out;
    for (const QChar c : s) {
        if (c == u'\\' || c == u'$') out += u'\\';
        out += c;
    }
    return out;
}

}  // namespace

QString apply(const QString& text, const QString& language, const QStringList& own) {
    QSet<QString> lowered;
    for (const QString& t : own) lowered.insert(t.toLower());
    std::vector<const Rule*> active;
    for (const Rule& r : everywhere()) active.push_back(&r);
    if (language != QLatin1String("en"))
        for (const Rule& r : nonEnglishOnly()) active.push_back(&r);
    QString out = text;
    for (const Rule* r : active) {
        // An own "github" switches the GitHub rule off; an own "GitHub" keeps it, even beside
        // "github".
        if (lowered.contains(r->canonical.toLower()) && !own.contains(r->canonical)) continue;
        out = r->pattern->replaceAll(out, literalTemplate(r->canonical));
    }
    return out;
}

}  // namespace KnownTerms
