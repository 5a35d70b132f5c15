// The leading-space decision looks through invisible format characters and
// takes no space where text joins without a blank; the spacing log line.
#include "dictation/TakeSpacing.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

namespace {

const QString name4 = QStringLiteral("Tove");
const QString name3 = QStringLiteral("Pim");
const QString nameKana = QStringLiteral("ピム");
const QString userName = QStringLiteral("tove");
const QString take = QStringLiteral("I live here.");

void spaceCheck(const QString& name, const QString& before, const QString& takeText, bool expected) {
    UnitTests::check(name, TakeSpacing::needsSpace(before, takeText) == expected, [&] {
        return Describe::optional(Describe::debugQuoted(before)) + QStringLiteral(" + ") +
               Describe::debugQuoted(takeText);
    });
}

void formatCharacters() {
    spaceCheck("space: after a zero-width space following a period", name4 + ".\u200B", take, true);
    spaceCheck("no space: after a space then a zero-width space", name4 + ". \u200B", take, false);
    spaceCheck("space: after a word joiner", name4 + ".\u2060", take, true);
    spaceCheck("no space: after a space then a byte-order mark", name4 + ". \uFEFF", take, false);
    spaceCheck("no space: after a newline then a zero-width space", "Dear " + name3 + ",\n\u200B", "Thanks.", false);
    spaceCheck("no space: only format characters before the caret", QStringLiteral("\u200B\uFEFF"), "Hello.", false);
    spaceCheck("space: a take behind a zero-width space", name4 + ".", "\u200B" + take, true);
    spaceCheck("no space: Japanese across a zero-width space",
               QStringLiteral("私は") + nameKana + QStringLiteral("です。\u200B"), QStringLiteral("よろしく。"), false);
}

void joiningCharacters() {
    spaceCheck("no space: email after @", userName + "@", "marrowby.org", false);
    spaceCheck("no space: URL after //", "https://", "marrowby.org", false);
    spaceCheck("no space: path after /", "~/workspace/", "quorline", false);
    spaceCheck("no space: Windows path after \\", "C:\\Users\\", name4, false);
    spaceCheck("no space: identifier after _", "snake_", "case", false);
    spaceCheck("no space: after $", "It costs $", "5.", false);
    spaceCheck("no space: hyphenated word after -", "well-", "known", false);
    spaceCheck("no space: after an em dash", QStringLiteral("Wait\u2014"), "what?", false);
    spaceCheck("space: still after a period", "marrowby.org.", "Then go.", true);
}

void logLines() {
    using TakeSpacing::Source;
    const QString timed = TakeSpacing::logLine(" ", Source::field, 0.0123, false);
    UnitTests::check("spacing log: the field read's time",
                     timed == QStringLiteral("spacing: a space before the take (the field, read in 12.3 ms)"),
                     [&] { return timed; });
    const QString atPress = TakeSpacing::logLine("", Source::field, 0.004, true);
    UnitTests::check(
        "spacing log: a read made at the press says so",
        atPress == QStringLiteral("spacing: none before the take (the field, read at the press in 4.0 ms)"),
        [&] { return atPress; });
    UnitTests::check("spacing log: no read, no time",
                     TakeSpacing::logLine("", Source::unknown, std::nullopt, false) ==
                         QStringLiteral("spacing: none before the take (nothing known)"));
}

}  // namespace

QL_CHECK_GROUP(takeSpacingReview) {
    formatCharacters();
    joiningCharacters();
    logLines();
    UnitTests::note(
        QStringLiteral("take spacing review: when a live typer reads the field is checked with the live typer"));
}
