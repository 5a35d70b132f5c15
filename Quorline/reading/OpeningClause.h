#pragma once
// Where a reading's first sentence can be cut after its first clause, so the
// first sound waits only for the clause; the rest is made while it plays.
#include <QString>
#include <optional>

namespace OpeningClause {

// The position where the rest of `sentence` begins (after the clause's
// comma, semicolon, colon or dash and the blanks after it), or none when the
// sentence is short or has no clause long enough on both sides.
std::optional<int> split(const QString& sentence);

}  // namespace OpeningClause
