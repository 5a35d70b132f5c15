#pragma once
// Whether a dictated take begins with a space, decided from the few
// characters just before the caret, or, when the field cannot be read, from
// the insertion memory's record of the last take. Spaced scripts (Latin,
// Hangul, ...) get a space between words and after sentence punctuation;
// Chinese and Japanese get none between two such pieces; nothing goes after
// whitespace, an opening bracket or quote, a joining character, or before
// punctuation.
//
// Pure and callable from any thread; the reads wait at most the field
// access's own time-out (the dictation queue and the live typers call them).
#include <QString>
#include <optional>

#include "dictation/FieldAccess.h"
#include "dictation/InsertionMemory.h"
#include "dictation/LiveTyper.h"

namespace TakeSpacing {

enum class Source { field, lastTake, unknown };
// "the field", "the last take", "nothing known".
QString rawValue(Source source);
std::optional<Source> source(const QString& raw);

struct Read {
    InsertionMemory::Spot spot;
    std::optional<QString> before;
};

struct Resolved {
    std::optional<QString> before;
    Source source = Source::unknown;
};

// UTF-16 units read before the caret.
constexpr int beforeUnits = 16;

QString lead(const std::optional<QString>& before, const QString& take);
bool needsSpace(const std::optional<QString>& before, const QString& take);
// The character's first scalar lies in a script written without spaces.
bool unspaced(const QString& character);
// The last (at most 16) UTF-16 units before the caret; none when the caret is
// absent, below 1 or beyond the value.
std::optional<QString> beforeCaret(const FieldRead& read);

Read read(std::int32_t pid, const FieldAccess& access = FieldAccess::system());
Read read(std::int32_t pid, const std::optional<FieldElement>& element,
          const FieldAccess& access = FieldAccess::system());
Read read(const LiveTyper::Sink& sink);

Resolved resolve(const Read& read, const InsertionMemory* memory);
QString logLine(const QString& lead, Source source, std::optional<double> readTime, bool atPress);

}  // namespace TakeSpacing
