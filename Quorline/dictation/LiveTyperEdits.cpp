/*
 * Turns a change of text into delete and insert keystrokes, and judges whether a field's value
 * still shows what was typed. On the writing side, plan finds the smallest edit at the end of the
 * text, chunks cuts its insert into postable pieces, and simulate replays ops on a string so that
 * the typer knows what to expect. On the reading side, anchor notes where the take begins before
 * its first key, and holds and owned test later reads against that place. Without an anchor,
 * typedEnd looks for the text at the caret or the end of the value. The tolerant comparison in
 * sameText underlies both ways.
 */
#include "dictation/LiveTyper.h"

#include "core/Constants.h"
#include "dictation/TextCharacters.h"

QString LiveTyper::typeable(const QString& text) {
    QString out = text;
    // The pair goes first: "a\r\nb" becomes "a b", where replacing the two separately would leave
    // two spaces.
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    out.replace(u'\n', u' ');
    out.replace(u'\r', u' ');
    return out;
}

// Characters are compared in composed form, so an "é" written as one code point or as two counts
// as equal and is not retyped. The result counts characters, not UTF-16 units.
int LiveTyper::commonPrefix(const QString& a, const QString& b) {
    const QStringList ca = TextCharacters::split(a), cb = TextCharacters::split(b);
    int n = 0;
    while (n < ca.size() && n < cb.size() &&
           ca[n].normalized(QString::NormalizationForm_C) == cb[n].normalized(QString::NormalizationForm_C))
        ++n;
    return n;
}

std::vector<LiveTyper::Op> LiveTyper::plan(const QString& from, const QString& to) {
    const QString target = typeable(to);
    if (from == target) return {};
    // Keys act at the end of the text, so all after the first difference is retyped: "the cat sat"
    // to "the car sat" shares 6 characters, giving 5 deletes and then "r sat". Pure growth needs
    // no delete, and pure shortening no insert.
    const int p = commonPrefix(from, target);
    std::vector<Op> ops;
    const int oldCount = TextCharacters::count(from);
    if (p < oldCount) ops.push_back(Op::del(oldCount - p));
    const QStringList newChars = TextCharacters::split(target);
    if (p < newChars.size()) ops.push_back(Op::insert(newChars.mid(p).join(QString())));
    return ops;
}

QString LiveTyper::simulate(const std::vector<Op>& ops, const QString& text) {
    QStringList chars = TextCharacters::split(text);
    for (const Op& op : ops) {
        if (op.kind == Op::Kind::deleteBackward) {
            Q_ASSERT(op.count >= 0);
            // Deleting 5 from "abc" leaves an empty text instead of running past its start.
            const int n = std::min<int>(op.count, static_cast<int>(chars.size()));
            chars.erase(chars.end() - n, chars.end());
        } else {
            chars << TextCharacters::split(op.text);
        }
    }
    return chars.join(QString());
}

std::vector<std::vector<char16_t>> LiveTyper::chunks(const QString& text) {
    std::vector<std::vector<char16_t>> out;
    std::vector<char16_t> current;
    for (const QString& c : TextCharacters::split(text)) {
        // A character is never split between chunks: after 19 letters, an emoji of 2 units would
        // make 21, so it starts the next chunk. The test for an empty chunk lets a single
        // character above the limit go out alone.
        if (!current.empty() && current.size() + static_cast<std::size_t>(c.size()) > chunkUnits) {
            out.push_back(std::move(current));
            current.clear();
        }
        for (QChar u : c) current.push_back(u.unicode());
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

int LiveTyper::keystrokes(const std::vector<Op>& ops) {
    int total = 0;
    // An insert costs one keystroke per chunk, so 45 plain letters count as 3.
    for (const Op& op : ops)
        total += op.kind == Op::Kind::deleteBackward ? op.count : static_cast<int>(chunks(op.text).size());
    return total;
}

bool LiveTyper::loggedText() { return verbose && !kIsReleaseVariant(); }

QString LiveTyper::describe(const std::vector<Op>& ops, bool withText) {
    QStringList parts;
    for (const Op& op : ops) {
        if (op.kind == Op::Kind::deleteBackward) {
            parts << QStringLiteral("\u232B") + QString::number(op.count);
            continue;
        }
        if (!withText) {
            // The user's words stay out of the log: only how much was typed.
            parts << QStringLiteral("+%1 chars").arg(TextCharacters::count(op.text));
            continue;
        }
        QString quoted = QStringLiteral("+\"");
        // Escaping keeps the entry on one log line and its closing quote unambiguous. Surrogate
        // halves pass through in order, so emoji stay whole.
        for (QChar c : op.text) {
            const char16_t u = c.unicode();
            if (u == '"') quoted += QStringLiteral("\\\"");
            else if (u == '\\') quoted += QStringLiteral("\\\\");
            else if (u == '\n') quoted += QStringLiteral("\\n");
            else if (u == '\r') quoted += QStringLiteral("\\r");
            else if (u == '\t') quoted += QStringLiteral("\\t");
            else if (u < 0x20 || u == 0x7F) quoted += QStringLiteral("\\u{%1}").arg(u, 0, 16);
            else quoted += c;
        }
        parts << quoted + "\"";
    }
    return parts.join(u' ');
}

namespace {

// Evens out what fields change by themselves: curly quotes, no-break spaces and capitals compare
// equal to their plain forms.
QString normalisedCharacter(const QString& c) {
    if (c.size() == 1) {
        switch (c.at(0).unicode()) {
        case 0x2018:
        case 0x2019: return QStringLiteral("'");
        case 0x201C:
        case 0x201D: return QStringLiteral("\"");
        case 0x00A0: return QStringLiteral(" ");
        default: break;
        }
    }
    return c.toLower();
}

// Whether the typed text (of u units) ends at offset `end` of the value;
// only the window before `end` is converted.
bool windowEndsWith(const QString& value, int end, const QString& typed) {
    const int units = static_cast<int>(typed.size());
    // Typing 10 units with `end` at 5000 converts only the 36 units from 4964. The slack normally
    // keeps a character cut at the window's start ahead of the tail being compared.
    const int length = std::min(2 * units + 16, end);
    return LiveTyper::sameText(value.mid(end - length, length), typed);
}

bool caretUsable(const QString& value, std::optional<int> caret, int selected) {
    return caret && selected == 0 && *caret >= 0 && *caret <= value.size();
}

}  // namespace

bool LiveTyper::sameText(const QString& text, const QString& tail) {
    const QStringList t = TextCharacters::split(tail);
    if (t.isEmpty()) return true;
    // Only as many characters as `tail` has are compared, so "Say Hello" matches "hello". A text
    // shorter than the tail fails before the loop indexes it.
    const QString end = TextCharacters::lastCharacters(text, static_cast<int>(t.size()));
    const QStringList s = TextCharacters::split(end);
    if (s.size() < t.size()) return false;
    for (int i = 0; i < t.size(); ++i)
        if (normalisedCharacter(s[i]) != normalisedCharacter(t[i])) return false;
    return true;
}

bool LiveTyper::fieldHoldsTyped(const QString& value, std::optional<int> caret, int selected, const QString& typed) {
    if (typed.isEmpty()) return true;
    return typedEnd(value, caret, selected, typed).has_value();
}

std::optional<int> LiveTyper::typedEnd(const QString& value, std::optional<int> caret, int selected,
                                       const QString& typed) {
    // The caret comes first, since other text may follow it: "hello world" with the caret at 5
    // holds "hello" there. The end of the value serves fields whose caret is missing, selecting or
    // elsewhere.
    if (caretUsable(value, caret, selected) && windowEndsWith(value, *caret, typed)) return *caret;
    if (windowEndsWith(value, static_cast<int>(value.size()), typed)) return static_cast<int>(value.size());
    return std::nullopt;
}

std::optional<LiveTyper::Anchor> LiveTyper::anchor(const std::optional<FieldRead>& read) {
    // A selection rules out an anchor, because the first key would replace it and shift the text
    // around it.
    if (!read || !read->caret || read->selected != 0 || read->value.size() < *read->caret) return std::nullopt;
    const int caret = *read->caret;
    return Anchor{caret, TextCharacters::lastCharacters(read->value.left(caret), 16)};
}

namespace {
bool beforeAnchorMatches(const FieldRead& read, const LiveTyper::Anchor& anchor) {
    if (anchor.start < 0 || anchor.start > read.value.size()) return false;
    const QStringView before = QStringView(read.value).left(anchor.start);
    // Exact, unlike sameText. An anchor at 0 has an empty tail, which matches whatever the field
    // holds.
    return before.endsWith(anchor.beforeTail);
}
}  // namespace

bool LiveTyper::holds(const FieldRead& read, const QString& typed, const std::optional<Anchor>& anchor) {
    if (!anchor) {
        if (typed.isEmpty()) return true;
        return typedEnd(read.value, read.caret, read.selected, typed).has_value();
    }
    if (!read.caret || read.selected != 0 || *read.caret < anchor->start || read.value.size() < *read.caret)
        return false;
    if (!beforeAnchorMatches(read, *anchor)) return false;
    const QString between = read.value.mid(anchor->start, *read.caret - anchor->start);
    // sameText alone looks only at the end and would accept "xhello" for "hello"; the equal count
    // also exposes extra characters.
    return TextCharacters::count(between) == TextCharacters::count(typed) && sameText(between, typed);
}

// Returns what stands between the anchor and the caret without comparing it with the typed text,
// so repair can count what to delete. An empty string means the take shows nothing yet; no value
// means its place cannot be told.
std::optional<QString> LiveTyper::owned(const FieldRead& read, const Anchor& anchor) {
    if (!read.caret || read.selected != 0 || anchor.start > *read.caret || *read.caret > read.value.size())
        return std::nullopt;
    if (!beforeAnchorMatches(read, anchor)) return std::nullopt;
    return read.value.mid(anchor.start, *read.caret - anchor.start);
}
