/*
 * Strips Markdown by a chain of replacements, each run over the whole result of the step before.
 * Code goes first, then images and links are cut to their text, and the table of simpler rules
 * deals with the remaining marks and surplus blanks. Patterns are compiled on first use and kept;
 * nothing else outlives a call.
 */
#include "core/MarkdownText.h"

#include "core/Markdown.h"
#include "core/MarkdownPatterns.h"
#include "core/TextUnits.h"

namespace MarkdownText {

namespace {

struct Replacement {
    IcuRegex pattern;
    QString with;
    Replacement(const char* p, const char* w)
        : pattern(QString::fromUtf8(p), IcuRegex::Multiline | IcuRegex::DotAll), with(QString::fromUtf8(w)) {}
};

// In this order; each runs on the result of the one before.
const std::vector<std::unique_ptr<Replacement>>& replacements() {
    static const auto v = [] {
        std::vector<std::unique_ptr<Replacement>> r;
        auto add = [&](const char* p, const char* w) { r.push_back(std::make_unique<Replacement>(p, w)); };
        add("^\\s{0,3}#{1,6}\\s+", "");                       // heading marks
        add("^\\s{0,3}>\\s?", "");                            // quote marks
        add("^\\s*([-*+\u2022]|\\d+[.)])\\s+", "");           // list markers
        add("^\\s*([-*_])\\s*\\1\\s*\\1[-*_\\s]*$", " ");     // rules
        add("~~([^~]*)~~", "$1");                             // strike-through
        add("(\\*\\*|__)(.*?)\\1", "$2");                     // strong
        // The lookarounds want a non-blank just inside both marks, so the stars of "2 * 3 * 4"
        // stay here; the stray-mark rule then blanks them and the one after leaves "2 3 4".
        add("(\\*|_)(?=\\S)(.*?)(?<=\\S)\\1", "$2");          // emphasis
        add("<[^>]+>", " ");                                  // HTML tags
        add("https?://\\S+", " link ");                       // bare web addresses
        add("\\|", " ");                                      // table pipes
        add("[*`#]+", " ");                                   // stray marks
        add("[ \\t]{2,}", " ");                               // runs of blanks
        add("\\n{3,}", "\n\n");                               // more than one empty line
        return r;
    }();
    return v;
}

}  // namespace

QString clean(const QString& input) {
    // The body ends at the first closing fence. An unclosed fence does not match, and its
    // backticks go later as stray marks.
    static const IcuRegex fenced(QStringLiteral("```[ \\t]*([A-Za-z0-9_+\\-]*)[ \\t]*\\n?([\\s\\S]*?)```"),
                                 IcuRegex::Multiline);
    // Two or more indented lines in a row make a block; a single one stays ordinary text.
    static const IcuRegex indented(QStringLiteral("(?:^(?:[ ]{4}|\\t)[^\\n]*\\n?){2,}"), IcuRegex::Multiline);
    QString text = fenced.replaceAll(input, [&](const RegexMatch& m) { return MarkdownPatterns::codeBlockAnnouncement(m.captured(input, 1)); });
    text = indented.replaceAll(text, QStringLiteral(" Code block. "));
    {
        const QString before = text;
        text = MarkdownPatterns::codeSpan().replaceAll(
            before, [&](const RegexMatch& m) { return Markdown::spokenCode(m.captured(before, 1)); });
    }
    // Images must go before links: the link pattern also matches the part after an image's "!" and
    // would leave that mark in the text.
    text = MarkdownPatterns::image().replaceAll(text, QStringLiteral("$1"));
    text = MarkdownPatterns::link().replaceAll(text, QStringLiteral("$1"));
    for (const auto& r : replacements()) text = r->pattern.replaceAll(text, r->with);
    text.replace(QChar(0x00A0), QChar(' '));
    return TextUnits::trimmedBlanksAndNewlines(text);
}

}  // namespace MarkdownText
