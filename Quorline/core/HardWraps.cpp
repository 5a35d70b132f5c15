#include "core/HardWraps.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace HardWraps {

namespace {

// Lines shorter than this were never wrapped at a width.
constexpr int kLeastWrapWidth = 50;

struct Line {
    int start = 0;   // in the text
    int length = 0;  // without the line break
};

QString rightTrimmed(const QString& s) {
    int end = int(s.size());
    while (end > 0 && s.at(end - 1).isSpace()) --end;
    return s.left(end);
}

// A line that begins something of its own: it never joins the one above.
bool beginsBlock(const QString& line) {
    static const QRegularExpression numbered(QStringLiteral("^[0-9]+[.)] "));
    if (line.isEmpty() || line.at(0).isSpace()) return true;  // indented: code, verse
    for (const char* mark : {"#", "- ", "* ", "+ ", "• ", "– ", "|", ">"})
        if (line.startsWith(QLatin1String(mark))) return true;
    return numbered.match(line).hasMatch();
}

// Chinese, Japanese and Korean lines join without a blank: not ours to join.
bool isIdeographic(QChar c) { return c.unicode() >= 0x2E80; }

int firstWordLength(const QString& line) {
    int n = 0;
    while (n < line.size() && !line.at(n).isSpace()) ++n;
    return n;
}

}  // namespace

QString flowed(const QString& text) {
    std::vector<Line> lines;
    for (int start = 0;;) {
        const int end = int(text.indexOf(u'\n', start));
        lines.push_back({start, (end < 0 ? int(text.size()) : end) - start});
        if (end < 0) break;
        start = end + 1;
    }
    // Lines of fenced code blocks, fences included, are never joined.
    std::vector<bool> code(lines.size(), false);
    for (size_t i = 0, open = 0; i < lines.size(); ++i) {
        const bool fence = text.mid(lines[i].start, lines[i].length).trimmed().startsWith(QLatin1String("```"));
        code[i] = open || fence;
        if (fence) open = !open;
    }
    QString out = text;
    // Each paragraph (lines up to a blank one) on its own: its longest line
    // stands for the width it was wrapped at.
    for (size_t first = 0; first < lines.size();) {
        size_t last = first;
        const auto shown = [&](size_t i) { return rightTrimmed(text.mid(lines[i].start, lines[i].length)); };
        while (last + 1 < lines.size() && !shown(last + 1).trimmed().isEmpty() && !shown(last).trimmed().isEmpty())
            ++last;
        int width = 0;
        for (size_t i = first; i <= last; ++i) width = std::max(width, int(shown(i).size()));
        for (size_t i = first; width >= kLeastWrapWidth && i < last; ++i) {
            const QString line = shown(i), next = shown(i + 1);
            if (code[i] || code[i + 1] || beginsBlock(next) || line.startsWith(u'#') || line.startsWith(u'|')) continue;
            if (isIdeographic(line.back()) || isIdeographic(next.front())) continue;
            // Wrapped: the next word would not have fitted on this line. A
            // sentence ended before a short line (a greeting, a signature)
            // was a break of its own.
            if (int(line.size()) + 1 + firstWordLength(next) <= width) continue;
            const bool ended = QStringLiteral(".!?:;").contains(line.back());
            if (ended && next.size() * 5 < width * 3) continue;
            out[lines[i].start + lines[i].length] = u' ';
        }
        first = last + 1;
    }
    return out;
}

}  // namespace HardWraps
