// The leading-space decision looks through invisible format characters and
// takes no space where text joins without a blank; the spacing log line.
#include <memory>

#include "dictation/InsertionMemory.h"
#include "dictation/LiveTyper.h"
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

// A typer over an in-memory field, begun as a take begins.
struct BegunTyper {
    LiveTyper::Sink sink{false};
    InsertionMemory memory;
    std::unique_ptr<LiveTyper> typer;

    explicit BegunTyper(const QString& field) {
        sink.text = field;
        sink.caret = static_cast<int>(field.size());
        typer = std::make_unique<LiveTyper>(0, &sink, &memory);
        typer->captureFocus();
        typer->flush();
    }
    void setField(const QString& text) {
        sink.text = text;
        sink.caret = static_cast<int>(text.size());
    }
    void type(const QString& text) {
        typer->submit(text);
        typer->flush();
    }
    QString readsAndField() {
        return QString::number(typer->spacingReads()) + QStringLiteral(" reads, ") + Describe::debugQuoted(sink.text);
    }
};

const QString fieldText = "My name is " + name4 + ".";

void liveFieldReads() {
    {
        BegunTyper t(fieldText);
        const int reads = t.typer->spacingReads();
        UnitTests::check("live: the field is read when the take begins", reads == 1,
                         [&] { return QString::number(reads); });
        t.type(QStringLiteral("I live"));
        UnitTests::check("live: the first text reuses the read from the begin",
                         t.typer->spacingReads() == 1 && t.sink.text == fieldText + " I live",
                         [&] { return t.readsAndField(); });
    }
    {
        BegunTyper t(fieldText);
        t.setField(fieldText + " ");
        t.memory.userActed();
        t.type(QStringLiteral("I live"));
        UnitTests::check("live: a key since the begin reads the field again",
                         t.typer->spacingReads() == 2 && t.sink.text == fieldText + " I live",
                         [&] { return t.readsAndField(); });
    }
    {
        BegunTyper t(QString{});
        t.setField(fieldText);
        t.memory.landed(fieldText, InsertionMemory::Spot{0, std::nullopt}, t.memory.currentEpoch());
        t.type(QStringLiteral("I live"));
        UnitTests::check("live: a take that landed since the begin reads the field again",
                         t.typer->spacingReads() == 2 && t.sink.text == fieldText + " I live",
                         [&] { return t.readsAndField(); });
    }
}

}  // namespace

QL_CHECK_GROUP(takeSpacingReview) {
    formatCharacters();
    joiningCharacters();
    logLines();
    liveFieldReads();
}
