/*
 * Decides whether a take gets one leading space, by comparing the end of the text before the caret
 * with the start of the take. The read overloads gather that text into a Read; resolve prefers it
 * and falls back on the memory's tail for the same spot. Its result feeds lead, which leaves the
 * decision to needsSpace. No state is kept here, and when nothing is known about the text before
 * the caret the answer is no space.
 */
#include "dictation/TakeSpacing.h"

#include <QStringList>

#include "dictation/TextCharacters.h"

namespace TakeSpacing {

using namespace TextCharacters;

QString rawValue(Source s) {
    switch (s) {
    case Source::field: return QStringLiteral("the field");
    case Source::lastTake: return QStringLiteral("the last take");
    case Source::unknown: break;
    }
    return QStringLiteral("nothing known");
}

std::optional<Source> source(const QString& raw) {
    for (Source s : {Source::field, Source::lastTake, Source::unknown})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

namespace {

bool isJoining(const QString& c) {
    static const QStringList joining = {"@", "/", "\\", "_", "$", "-", QStringLiteral("\u2014")};
    return joining.contains(c);
}

bool isStraightQuote(const QString& c) { return c == QLatin1String("\"") || c == QLatin1String("'"); }

// Needs a non-empty head. A straight quote looks the same at both ends, so its neighbour decides:
// in `say "` it follows a blank and opens, in `said"` it follows a letter and closes.
bool endsWithOpening(const QStringList& head) {
    const QString& last = head.last();
    if (isOpener(last)) return true;
    if (!isStraightQuote(last)) return false;
    if (head.size() == 1) return true;
    const QString& prev = head[head.size() - 2];
    return isWhitespace(prev) || isOpener(prev);
}

}  // namespace

bool unspaced(const QString& character) {
    const char32_t s = firstScalar(character);
    // Hangul compatibility jamo (from 0x3130) and Hangul syllables (from 0xAC00) fall between
    // these ranges, so Korean counts as spaced.
    return (s >= 0x3000 && s <= 0x303F) || (s >= 0x3040 && s <= 0x312F) || (s >= 0x31A0 && s <= 0x31FF) ||
           (s >= 0x3400 && s <= 0x4DBF) || (s >= 0x4E00 && s <= 0x9FFF) || (s >= 0xF900 && s <= 0xFAFF) ||
           (s >= 0xFE30 && s <= 0xFE4F) || (s >= 0xFF00 && s <= 0xFFEF) || (s >= 0x20000 && s <= 0x3134F);
}

bool needsSpace(const std::optional<QString>& before, const QString& take) {
    if (!before) return false;
    // Format characters at the joint are invisible; left in place, one such as U+200B would hide
    // the real neighbour from the tests below.
    QStringList head = split(*before);
    while (!head.isEmpty() && isFormat(head.last())) head.removeLast();
    QStringList body = split(take);
    while (!body.isEmpty() && isFormat(body.first())) body.removeFirst();

    if (head.isEmpty()) return false;
    const QString& last = head.last();
    if (isWhitespace(last) || isJoining(last) || endsWithOpening(head)) return false;
    if (body.isEmpty()) return false;
    // An opener or straight quote counts as the start of a word only with a letter or number right
    // after it: `(see` can get a space, `...` cannot.
    const bool opens = isOpener(body.first()) || isStraightQuote(body.first());
    if (!isLetterOrNumber(body.first()) && !(opens && body.size() > 1 && isLetterOrNumber(body[1]))) return false;

    // ASCII digits belong to no script, so the nearest character beyond them decides: 第3 followed
    // by 章 compares 第 with 章 and stays unspaced.
    const QString* prev = nullptr;
    for (auto it = head.crbegin(); it != head.crend(); ++it)
        if (!isASCIIDigit(*it)) {
            prev = &*it;
            break;
        }
    // Only digits stand before the caret: "12" and "34" must not run together as "1234".
    if (!prev) return true;
    const QString* first = nullptr;
    for (const QString& c : body)
        if (!isASCIIDigit(c) && !isOpener(c) && !isStraightQuote(c)) {
            first = &c;
            break;
        }
    // A take of digits alone shows no script of its own and gets the space, even after Chinese.
    if (!first) return true;
    return !(unspaced(*prev) && unspaced(*first));
}

QString lead(const std::optional<QString>& before, const QString& take) {
    return needsSpace(before, take) ? QStringLiteral(" ") : QString();
}

std::optional<QString> beforeCaret(const FieldRead& read) {
    // A caret at 0 gives none rather than an empty string, so resolve goes on to the memory.
    if (!read.caret || *read.caret < 1 || *read.caret > read.value.size()) return std::nullopt;
    const int caret = *read.caret;
    const int length = std::min(caret, beforeUnits);
    // With the caret at 20 this takes units 4 to 19; with the caret at 5, units 0 to 4.
    return read.value.mid(caret - length, length);
}

Read read(std::int32_t pid, const FieldAccess& access) {
    std::optional<FieldElement> element = access.focused ? access.focused(pid) : std::nullopt;
    if (!element) return Read{{pid, std::nullopt}, std::nullopt};
    return read(pid, element, access);
}

Read read(std::int32_t pid, const std::optional<FieldElement>& element, const FieldAccess& access) {
    Read r{{pid, element}, std::nullopt};
    if (!element || !access.read) return r;
    // When the read fails, the spot is still returned, since resolve needs it to look up the
    // memory.
    if (const auto field = access.read(*element, false)) r.before = beforeCaret(*field);
    return r;
}

Read read(const LiveTyper::Sink& sink) {
    if (sink.unreadable) return Read{{0, std::nullopt}, std::nullopt};
    return Read{{0, std::nullopt}, sink.fieldSuffix ? *sink.fieldSuffix : sink.text};
}

Resolved resolve(const Read& read, const InsertionMemory* memory) {
    if (read.before) return {read.before, Source::field};
    if (memory)
        if (auto tail = memory->tail(read.spot)) return {tail, Source::lastTake};
    return {std::nullopt, Source::unknown};
}

QString logLine(const QString& lead, Source source, std::optional<double> readTime, bool atPress) {
    QString line = QStringLiteral("spacing: ") + (lead.isEmpty() ? QStringLiteral("none") : QStringLiteral("a space")) +
                   QStringLiteral(" before the take (") + rawValue(source);
    // The time comes in seconds: 0.0123 is logged as "12.3 ms".
    if (readTime)
        line += (atPress ? QStringLiteral(", read at the press in ") : QStringLiteral(", read in ")) +
                QString::asprintf("%.1f ms", *readTime * 1000.0);
    return line + ")";
}

}  // namespace TakeSpacing
