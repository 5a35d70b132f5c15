/*
 * Turns Markdown into two parallel texts, one to show and one to speak, with a map of runs that
 * ties their equal stretches together. `parse` either cleans the text into a single run, or walks
 * it line by line, picks a block form for each and hands the content to an inline pass that calls
 * itself for nested styling. Everything goes to one builder in reading order, which keeps the runs
 * sorted in both texts. The three lookups on the result are binary searches and depend on that
 * order. Stretches that are shown and spoken differently get no run.
 */
#include "core/Markdown.h"

#include <algorithm>

#include "core/MDStyle.h"
#include "core/MarkdownPatterns.h"
#include "core/MarkdownText.h"
#include "core/TextUnits.h"

// --- Mapping ------------------------------------------------------------------

std::optional<TextRange> CleanedText::displayRange(TextRange spokenRange) const {
    // Only the run that holds the location counts, and the result is cut at that run's end. With a
    // run of s 10, d 20, len 5, the spoken range at 12 of length 6 has `into` 2 and gives 22 with
    // length 3. A location in an unmapped stretch gives none.
    const int location = spokenRange.location;
    // Runs never overlap and `s` increases, so the only candidate is the last
    // run starting at or before the location.
    auto it = std::upper_bound(map.begin(), map.end(), location, [](int loc, const MapRun& r) { return loc < r.s; });
    if (it == map.begin()) return std::nullopt;
    const MapRun& r = *(it - 1);
    if (location >= r.s + r.len) return std::nullopt;
    const int into = location - r.s;
    return TextRange{r.d + into, std::min(r.len - into, spokenRange.length)};
}

// Unlike `displayRange`, this reaches across runs and takes in whatever is displayed between them.
// With runs (s 0, d 0, len 5) and (s 9, d 12, len 4), the spoken span 3 to 11 starts at display 3
// and ends at 12 + 2 = 14, so the length is 11.
std::optional<TextRange> CleanedText::displaySpan(TextRange spokenRange) const {
    const int from = spokenRange.location;
    const int to = spokenRange.location + spokenRange.length;
    // Runs are in order and never overlap, so their ends increase too.
    auto first = std::upper_bound(map.begin(), map.end(), from, [](int loc, const MapRun& r) { return loc < r.s + r.len; });
    auto last = std::lower_bound(map.begin(), map.end(), to, [](const MapRun& r, int end) { return r.s < end; });
    // None when every run ends before the span, every run starts after it, or it lies wholly in a
    // gap between two. The test must precede the step back, which is invalid when `last` is the
    // first run.
    if (first == map.end() || last == map.begin() || first->s >= to) return std::nullopt;
    --last;
    const int start = first->d + std::max(0, from - first->s);
    const int end = last->d + std::min(last->len, to - last->s);
    return TextRange{start, end - start};
}

// With runs (s 0, d 0, len 5) and (s 9, d 12, len 4), offset 2 gives 2, offset 7 falls in the gap
// and gives 9, and offset 16 lies past the last run and gives none.
std::optional<int> CleanedText::spokenIndex(int displayOffset) const {
    auto after = std::lower_bound(map.begin(), map.end(), displayOffset,
                                  [](const MapRun& r, int offset) { return r.d < offset; });
    if (after != map.begin()) {
        const MapRun& r = *(after - 1);
        if (displayOffset < r.d + r.len) return r.s + (displayOffset - r.d);
    }
    // A click on an unmapped stretch lands on the next mapped one.
    if (after != map.end()) return after->s;
    return std::nullopt;
}

namespace Markdown {

namespace {

// Builds the two texts and their map for one parse.
class ContentBuilder {
public:
    void both(const QString& text, const TextAttributes& attributes) {
        if (text.isEmpty()) return;
        // The run records where both texts end now, so it must be added before either one grows.
        // Skipping empty text above keeps zero-length runs out of the map.
        out.map.push_back({static_cast<int>(out.spoken.size()), out.display.length(), static_cast<int>(text.size())});
        out.spoken += text;
        out.display.append(text, attributes);
    }
    void spokenOnly(const QString& text) { out.spoken += text; }
    void displayOnly(const QString& text, const TextAttributes& attributes) { out.display.append(text, attributes); }

    CleanedText out;
};


// These are tried on trimmed lines or inline text. A rule needs three equal marks, spaces allowed,
// so "- - -" fits both it and the bullet pattern. A heading needs a blank after its marks, so
// "#tag" is plain text. The quote pattern takes all leading ">" signs at once, which flattens
// nested quotes into one level.
struct Patterns {
    IcuRegex rule{QStringLiteral("^([-*_])\\s*\\1\\s*\\1[-*_\\s]*$")};
    IcuRegex heading{QStringLiteral("^#{1,6}\\s+")};
    IcuRegex bullet{QString::fromUtf8("^[-*+\u2022]\\s+")};
    IcuRegex numbered{QStringLiteral("^\\d+[.)]\\s+")};
    IcuRegex quote{QStringLiteral("^(>\\s?)+")};
    IcuRegex separator{QStringLiteral("^\\|?[\\s:|-]*-[\\s:|-]*\\|?$")};
    IcuRegex strong{QStringLiteral("(\\*\\*|__)(.+?)\\1")};
    // The letter and digit checks on the outside leave "snake_case_name" alone, and the non-blank
    // checks on the inside leave "2 * 3 * 4" alone.
    IcuRegex emphasis{QStringLiteral("(?<![A-Za-z0-9])(\\*|_)(?=\\S)(.+?)(?<=\\S)\\1(?![A-Za-z0-9])")};
    IcuRegex strike{QStringLiteral("~~(.+?)~~")};
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

struct InlineRule {
    const IcuRegex* pattern;
    int contentGroup;
    AttributeChanges (*changes)();  // made when used, so fonts follow the scale
};

// The rules tried after the code span, in this order.
const std::vector<InlineRule>& inlineRules() {
    // Strong must precede emphasis: on "**x**" the emphasis pattern also matches at 0, taking
    // "**x*", and the earlier rule wins a tie.
    static const std::vector<InlineRule> v = {
        {&patterns().strong, 2, [] { return AttributeChanges{MDStyle::bold(), std::nullopt}; }},
        {&patterns().emphasis, 2, [] { return AttributeChanges{MDStyle::italic(), std::nullopt}; }},
        {&patterns().strike, 1, [] { return AttributeChanges{std::nullopt, 1}; }},
    };
    return v;
}

std::optional<RegexMatch> matchAtStart(const IcuRegex& pattern, const QString& text) {
    auto m = pattern.firstMatch(text);
    if (m && m->start == 0) return m;
    return std::nullopt;
}

// Appends one line's content, without its block marker, to both texts. For "a **b** c" it adds "a
// ", calls itself on "b" with the bold font, then goes on with " c": three runs, and "a b c" in
// both texts.
void inlineMarkdown(const QString& input, ContentBuilder& b, const TextAttributes& base) {
    // An autolink shows its address and is said as "link" (unmapped, as a
    // code span said another way): the bare-address rule would leave its "<".
    if (const auto m = MarkdownPatterns::autolink().firstMatch(input)) {
        // The parts before and after the autolink are handled by separate calls in reading order,
        // because the builder can only append.
        if (m->start > 0) inlineMarkdown(input.left(m->start), b, base);
        b.displayOnly(m->captured(input, 1), base);
        b.spokenOnly(QStringLiteral("link"));
        if (m->end() < input.size()) inlineMarkdown(input.mid(m->end()), b, base);
        return;
    }
    // An image is written as a link with "!" in front, so images go first, and bare addresses go
    // last, once those inside links are gone. All this happens before anything is appended, so
    // both texts receive the same replaced wording and can share runs.
    QString text = MarkdownPatterns::image().replaceAll(input, QStringLiteral("$1"));
    text = MarkdownPatterns::link().replaceAll(text, QStringLiteral("$1"));
    text = MarkdownPatterns::bareURL().replaceAll(text, QStringLiteral("link"));
    QString rest = text;
    for (;;) {
        // The earliest construct; on equal starts the code span, then the
        // earlier rule, wins.
        std::optional<RegexMatch> found = MarkdownPatterns::codeSpan().firstMatch(rest);
        InlineKind kind{InlineKind::code, {}};
        int contentGroup = 1;
        for (const InlineRule& rule : inlineRules()) {
            auto m = rule.pattern->firstMatch(rest);
            // The strict comparison keeps the earlier candidate on a tie.
            if (m && (!found || m->start < found->start)) {
                found = m;
                kind = {InlineKind::styled, rule.changes()};
                contentGroup = rule.contentGroup;
            }
        }
        if (!found) {
            b.both(rest, base);
            return;
        }
        b.both(rest.left(found->start), base);
        const QString content = found->captured(rest, contentGroup);
        if (kind.kind == InlineKind::styled) {
            inlineMarkdown(content, b, kind.changes.appliedTo(base));
        } else {
            TextAttributes codeAttributes = base;
            codeAttributes.font = MDStyle::code();
            // "count" is said as written and gets a run, while "run(args)" is shown in full but
            // said as "run".
            const QString said = spokenCode(content);
            if (said == content) {
                b.both(content, codeAttributes);
            } else {
                // Shown as written, said another way: no map run, so no
                // highlight lands inside it.
                b.displayOnly(content, codeAttributes);
                b.spokenOnly(said);
            }
        }
        rest = rest.mid(found->end());
    }
}

// A table starting at `index`; the index of the first line after it, or
// none when no table starts here.
std::optional<int> table(const QStringList& lines, int index, ContentBuilder& b, const TextAttributes& base) {
    const Patterns& p = patterns();
    const int n = static_cast<int>(lines.size());
    if (!TextUnits::trimmedBlanks(lines[index]).contains('|')) return std::nullopt;
    // A line with "|" is not enough: the next one must look like a separator, with at least one
    // dash, or ordinary prose containing a "|" would become a table.
    if (index + 1 >= n || !p.separator.contains(TextUnits::trimmedBlanks(lines[index + 1]))) return std::nullopt;
    std::vector<QStringList> rows;
    int i = index;
    for (; i < n; ++i) {
        const QString t = TextUnits::trimmedBlanks(lines[i]);
        if (t.isEmpty() || !t.contains('|')) break;
        if (p.separator.contains(t)) continue;
        rows.push_back(cells(t));
    }
    // Reached when the first line is itself a separator and no other row follows. The lines are
    // consumed without output; the index has still moved past the first one, so the caller's loop
    // advances.
    if (rows.empty()) return i;
    // Starts at 1 because a row that is just "|" has no cells. The widest row sets the count, and
    // shorter rows are filled with empty cells below.
    int columns = 1;
    for (const QStringList& r : rows) columns = std::max(columns, static_cast<int>(r.size()));
    const TextTable shared = MDStyle::table(columns);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < columns; ++c) {
            TextAttributes a = base;
            a.paragraph = MDStyle::tableCellParagraph(shared, r, c);
            if (r == 0) a.font = MDStyle::bold();
            b.displayOnly((c < rows[r].size() ? rows[r][c] : QString()) + "\n", a);
        }
    }
    // The cells themselves are not spoken, only this summary. The header is left out of the count:
    // a header and two further rows are announced as 2 rows.
    b.spokenOnly(QStringLiteral(" Table, %1 columns, %2 rows. ").arg(columns).arg(rows.size() - 1));
    return i;
}

CleanedText rendered(const QString& text) {
    const Patterns& p = patterns();
    ContentBuilder b;
    TextAttributes base;
    base.font = MDStyle::body();
    base.foreground = ColorRole::body;
    base.paragraph = MDStyle::paragraph();

    const QStringList lines = text.split('\n');
    const int n = static_cast<int>(lines.size());
    int i = 0;
    // The order of the tests matters. Fences come first so that nothing inside them is read as
    // Markdown, and rules come before bullets because "* * *" would pass as both. Each branch
    // moves `i` forward, or the loop would not end.
    while (i < n) {
        const QString t = TextUnits::trimmedBlanks(lines[i]);
        if (t.startsWith(QLatin1String("```"))) {
            const QString language = TextUnits::trimmedBlanks(t.mid(3));
            QStringList body;
            int j = i + 1;
            while (j < n && !TextUnits::trimmedBlanks(lines[j]).startsWith(QLatin1String("```"))) body << lines[j++];
            TextAttributes a = base;
            a.font = MDStyle::codeBlock();
            a.paragraph = MDStyle::codeBlockParagraph();
            b.displayOnly(body.join('\n') + "\n", a);
            b.spokenOnly(MarkdownPatterns::codeBlockAnnouncement(language));
            // Steps over the closing fence. When there is none, the block runs to the end of the
            // text and `i` becomes n + 1, which also ends the loop.
            i = j + 1;
            continue;
        }
        if (auto next = table(lines, i, b, base)) {
            i = *next;
            continue;
        }
        if (t.isEmpty()) {
            b.displayOnly(QStringLiteral("\n"), base);
            b.spokenOnly(QStringLiteral("\n"));
            ++i;
            continue;
        }
        if (p.rule.contains(t)) {
            b.displayOnly(QStringLiteral("\n"), base);
            ++i;
            continue;
        }
        if (auto m = matchAtStart(p.heading, t)) {
            TextAttributes a = base;
            // Only the matched prefix is counted, so "# C#" is level 1.
            a.font = MDStyle::heading(static_cast<int>(t.left(m->length).count('#')));
            inlineMarkdown(t.mid(m->end()), b, a);
            b.both(QStringLiteral("\n"), a);
            ++i;
            continue;
        }
        const auto bullet = matchAtStart(p.bullet, t);
        const auto number = bullet ? std::nullopt : matchAtStart(p.numbered, t);
        if (bullet || number) {
            TextAttributes a = base;
            a.paragraph = MDStyle::listParagraph(16);
            const RegexMatch& m = bullet ? *bullet : *number;
            if (bullet)
                b.displayOnly(QString::fromUtf8("\u2022\t"), a);  // the bullet sign is not spoken
            else
                b.both(TextUnits::trimmedBlanksAndNewlines(t.left(m.length)) + " ", a);  // "1. ", "2) "
            inlineMarkdown(t.mid(m.end()), b, a);
            b.both(QStringLiteral("\n"), a);
            ++i;
            continue;
        }
        if (t.startsWith('>')) {
            TextAttributes a = base;
            a.font = MDStyle::italic();
            a.paragraph = MDStyle::quoteParagraph();  // one bar for the whole group
            // The first pass always matches, since the line starts with ">", so at least one line
            // is consumed. Quoted lines get inline styling only: a heading or list marker after
            // the ">" stays as text.
            while (i < n) {
                const QString q = TextUnits::trimmedBlanks(lines[i]);
                auto m = matchAtStart(p.quote, q);
                if (!m) break;
                inlineMarkdown(q.mid(m->end()), b, a);
                b.both(QStringLiteral("\n"), a);
                ++i;
            }
            continue;
        }
        // Each remaining source line becomes a line of its own; neighbouring lines are not joined
        // into one paragraph.
        inlineMarkdown(t, b, base);
        b.both(QStringLiteral("\n"), base);
        ++i;
    }
    return b.out;
}

}  // namespace

// Drops at most one blank piece at each end, the ones made by the outer bars, and keeps the other
// empty cells so columns stay aligned: "| a | | b |" gives "a", "" and "b".
QStringList cells(const QString& line) {
    QStringList pieces = line.split('|');
    if (!pieces.isEmpty() && TextUnits::trimmedBlanks(pieces.first()).isEmpty()) pieces.removeFirst();
    if (!pieces.isEmpty() && TextUnits::trimmedBlanks(pieces.last()).isEmpty()) pieces.removeLast();
    for (QString& c : pieces) c = TextUnits::trimmedBlanks(c);
    return pieces;
}

// Shortens code to what is worth saying: the last path part, without call arguments or outer
// punctuation. "src/main.cpp" gives "main.cpp" and "run(args)" gives "run".
QString spokenCode(const QString& code) {
    QString s = TextUnits::trimmedBlanks(code);
    const qsizetype slash = s.lastIndexOf('/');
    // A slash at the very end is no cut point, as nothing would remain: "/usr/lib/" stays whole
    // here and the trim below makes it "usr/lib".
    if (slash >= 0 && slash != s.size() - 1) s = s.mid(slash + 1);
    const qsizetype paren = s.indexOf('(');
    if (paren >= 0) s = s.left(paren);
    // Trim whole code points that are not letters, marks or numbers.
    auto alphanumeric = [](char32_t c) {
        switch (QChar::category(c)) {
        case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier: case QChar::Letter_Other: case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing: case QChar::Number_DecimalDigit:
        case QChar::Number_Letter: case QChar::Number_Other: return true;
        default: return false;
        }
    };
    // UTF-32 lets the trim judge characters outside the basic plane as a whole; in UTF-16 it would
    // see two surrogate halves, neither of them a letter.
    const std::u32string points = s.toStdU32String();
    size_t start = 0, end = points.size();
    while (start < end && !alphanumeric(points[start])) ++start;
    while (end > start && !alphanumeric(points[end - 1])) --end;
    const QString said = QString::fromStdU32String(points.substr(start, end - start));
    // Code made of signs alone, such as "--", would otherwise be silent.
    return said.isEmpty() ? QStringLiteral("code") : said;
}

CleanedText parse(const QString& text, bool renderMarkdown) {
    if (renderMarkdown) return rendered(text);
    CleanedText out;
    TextAttributes base;
    base.font = MDStyle::body();
    base.foreground = ColorRole::body;
    base.paragraph = MDStyle::paragraph();
    out.spoken = MarkdownText::clean(text);
    out.display = AttributedText(out.spoken, base);
    // Both texts are identical here, so one run from 0 maps each offset to itself. For empty text
    // its length is 0, and `displayRange` and `displaySpan` then find nothing.
    out.map.push_back({0, 0, static_cast<int>(out.spoken.size())});
    return out;
}

}  // namespace Markdown
