/*
 * Loads the bundled terms, finds their version, decides whether they must be accepted, and
 * prepares them for display. text() reads the file and textOf() decodes it; versionOf() searches
 * the result, and needsAcceptance() compares that with the settings. A failure on the way gives no
 * value, which ends as "needs acceptance". Nothing is cached, so version() reads the file on each
 * call.
 */
#include "shell/Terms.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

#include "core/Markdown.h"
#include "core/Prefs.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/Bundle.h"

namespace Terms {

namespace {
// Strips spaces and tabs only; a line made of nothing else becomes empty.
QString trimmedBlanks(const QString& line) {
    qsizetype a = 0, b = line.size();
    while (a < b && (line[a] == u' ' || line[a] == u'\t')) ++a;
    while (b > a && (line[b - 1] == u' ' || line[b - 1] == u'\t')) --b;
    return line.mid(a, b - a);
}

// Tells lines that begin a block of their own and so must not be joined to the one before. "1. "
// and "12) " count as list numbers, "1.5 " does not.
bool isBlockLine(const QString& trimmed) {
    static const QRegularExpression numbered(QStringLiteral("^[0-9]+[.)] "));
    return trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(QStringLiteral("- ")) ||
           trimmed.startsWith(QStringLiteral("* ")) || trimmed.startsWith(u'|') || trimmed.startsWith(u'>') ||
           numbered.match(trimmed).hasMatch();
}
}  // namespace

std::optional<QString> textOf(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString s = decoder.decode(bytes);
    // Asked after the conversion to QString, which does the decoding. One invalid sequence rejects
    // the whole text.
    if (decoder.hasError()) return std::nullopt;
    // The shortest match is taken, so the text between two comments survives; blank space after a
    // comment goes with it.
    static const QRegularExpression comments(QStringLiteral("<!--[\\s\\S]*?-->\\s*"));
    s.remove(comments);
    return s;
}

std::optional<QString> text() {
    const QString path = Bundle::pathForResource(QStringLiteral("EULA.md"));
    if (path.isEmpty()) return std::nullopt;
    const auto bytes = BoundedRead::regularFile(path, 4 * 1024 * 1024);
    if (!bytes) return std::nullopt;
    return textOf(*bytes);
}

std::optional<QString> versionOf(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    static const QRegularExpression re(QStringLiteral("Version ([0-9][0-9.]*)"));
    const auto m = re.match(*text);
    if (!m.hasMatch()) return std::nullopt;
    // Skips the 8 characters of "Version ", so "Version 1.2" gives "1.2". The first match in the
    // text counts.
    return m.captured(0).mid(8);
}

std::optional<QString> version() { return versionOf(text()); }

// Any difference asks again, whether the accepted version is older or newer, as the strings are
// only tested for equality.
bool needsAcceptance(const std::optional<QString>& v, const Prefs& prefs) {
    return !v || prefs.acceptedTermsVersion != *v;
}

bool needsAcceptance(const Prefs& prefs) { return needsAcceptance(version(), prefs); }

// Undoes hard line wraps. The lines "a", "b", "", "- c", "  d" become "a b", "", "- c d": wrapped
// text joins a paragraph or list item, but not a blank line, heading or table row.
QString joinedLines(const QString& text) {
    QStringList out;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = trimmedBlanks(line);
        if (!out.isEmpty() && !trimmed.isEmpty() && !isBlockLine(trimmed)) {
            const QString last = trimmedBlanks(out.back());
            if (!last.isEmpty() && !last.startsWith(u'#') && !last.startsWith(u'|')) {
                out.back() += u' ' + trimmed;
                continue;
            }
        }
        // Kept untrimmed, so the indentation of a nested list item is still there for the Markdown
        // parser.
        out << line;
    }
    return out.join(u'\n');
}

AttributedText rendered(const QString& text) {
    const AttributedText display = Markdown::parse(joinedLines(text), true).display;
    AttributedText out;
    for (const TextRun& run : display.runs()) {
        TextAttributes a = run.attributes;
        // Scales sizes down with a floor of 11: 20 becomes 12.4, while 16 would be 9.92 and
        // becomes 11. A size of zero or less is left alone.
        if (a.font.size > 0) a.font.size = std::max(a.font.size * 0.62, 11.0);
        out.append(display.string().mid(run.range.location, run.range.length), a);
    }
    return out;
}

QString makerSite() { return QStringLiteral("https://quorline.app"); }

}  // namespace Terms
