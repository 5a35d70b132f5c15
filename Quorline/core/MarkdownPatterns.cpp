/*
 * Builds each shared pattern on its first call as a function-local static, whose initialisation is
 * thread-safe, and returns a reference to that one object. Also words the announcement that stands
 * in for a code block.
 */
#include "core/MarkdownPatterns.h"

namespace MarkdownPatterns {

const IcuRegex& image() {
    static const IcuRegex r(QStringLiteral("!\\[([^\\]]*)\\]\\([^)]*\\)"), IcuRegex::Multiline | IcuRegex::DotAll);
    return r;
}

const IcuRegex& link() {
    static const IcuRegex r(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"), IcuRegex::Multiline | IcuRegex::DotAll);
    return r;
}

const IcuRegex& bareURL() {
    static const IcuRegex r(QStringLiteral("https?://\\S+"), IcuRegex::Multiline | IcuRegex::DotAll);
    return r;
}

const IcuRegex& autolink() {
    static const IcuRegex r(QStringLiteral("<(https?://[^>\\s]+)>"));
    return r;
}

const IcuRegex& codeSpan() {
    static const IcuRegex r(QStringLiteral("`([^`\\n]+)`"));
    return r;
}

QString codeBlockAnnouncement(const QString& language) {
    if (language.isEmpty()) return QStringLiteral(" Code block. ");
    // A character beyond the 16-bit range takes two units; cutting after the first would split the
    // pair.
    const int first = language.at(0).isHighSurrogate() && language.size() > 1 ? 2 : 1;
    return " " + language.left(first).toUpper() + language.mid(first) + " code block. ";
}

}  // namespace MarkdownPatterns
