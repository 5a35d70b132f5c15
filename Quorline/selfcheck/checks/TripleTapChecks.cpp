// The decisions behind a triple tap of the voice key: the next declared
// language, whether a redo may run now, and whether the redone take replaces
// the old one in the field or goes after it.
#include "dictation/DictationController.h"
#include "dictation/HistoryStore.h"
#include "dictation/TakeSpacing.h"
#include "dictation/TextCharacters.h"
#include "selfcheck/UnitTests.h"

namespace {

using FieldReplacement = DictationController::FieldReplacement;

// The lead space belongs to the take as it landed, so the text to find and delete is 27 characters
// long, not 26.
const QString oldTake = QStringLiteral(" I already sent the report.");
// The 16 characters of "My name is Tove." and the 27 of oldTake make 43, so a caret at 43 stands
// right behind the take.
const QString fieldText = QStringLiteral("My name is Tove. I already sent the report.");

// The caret stands behind the last character with nothing selected, as it does just after a take
// has landed. The cast is needed because size() is wider than int and braces refuse to narrow.
FieldRead atEnd(const QString& value) { return FieldRead{value, static_cast<int>(value.size()), 0}; }

// The defaults describe a redo that nothing stands in the way of: same app, same field, no key or
// click. Each check below changes one thing, so a wrong result points to one condition.
FieldReplacement replaceIn(const std::optional<FieldRead>& read, const QString& old = oldTake, bool samePid = true,
                           bool sameElement = true, bool userActed = false) {
    return DictationController::fieldReplacement(old, samePid, sameElement, userActed, read);
}

// nextLanguage gives an empty result when there is nothing to change to, which is why the checks
// can use both ! and a comparison with a code.
void rotation() {
    const QStringList three{"en", "ko", "ja"};
    auto next = [](const QString& after, const QStringList& declared) {
        return DictationController::nextLanguage(after, declared);
    };
    UnitTests::check("triple-tap: en → ko", next("en", three) == QStringLiteral("ko"));
    UnitTests::check("triple-tap: ko → ja", next("ko", three) == QStringLiteral("ja"));
    UnitTests::check("triple-tap: ja wraps to en", next("ja", three) == QStringLiteral("en"));
    UnitTests::check("triple-tap: a language no longer declared → the first",
                     next("fr", three) == QStringLiteral("en"));
    // With only "en" declared the answer must be empty and not "en" again, and an empty list must
    // not be read past its end.
    UnitTests::check("triple-tap: one language declared → nothing to rotate to",
                     !next("en", {"en"}) && !next("en", {}));
    UnitTests::check("triple-tap: two languages swap back and forth", next("ko", {"en", "ko"}) == QStringLiteral("en"));
}

void arming(const QDateTime& now) {
    // The last value, 7, is the epoch the take landed in. A call with the same epoch means that no
    // key or click came since.
    const DictationController::RetainedTake::Landed landed{
        QStringLiteral(" I already sent it."), {42, std::nullopt}, 7};
    // An empty result means the redo is armed; otherwise it holds the reason for declining. The
    // landing time is counted back from the same now that is passed in, so the age is exact and
    // does not depend on how long the checks take.
    auto declines = [&](double secondsBefore, int epoch = 7, bool busy = false, bool hasLanded = true) {
        return DictationController::tripleTapDeclines(hasLanded ? std::optional(landed) : std::nullopt,
                                                      now.addMSecs(-static_cast<qint64>(secondsBefore * 1000)), now,
                                                      epoch, busy);
    };
    UnitTests::check("triple-tap: armed 1 s after a take landed", !declines(1));
    // The edge is inside the window: an age of exactly 5.0 s still arms, so the limit must be
    // tested with "more than", not "at least".
    UnitTests::check("triple-tap: armed at the edge of the 5 s window", !declines(5));
    // Comparing with 5.0 as well catches a change made to both constants alike.
    UnitTests::check("triple-tap: the window is the loop's",
                     DictationController::tripleTapWindow == HistoryStore::loopWindow &&
                         DictationController::tripleTapWindow == 5.0);
    const auto late = declines(6.2);
    UnitTests::check("triple-tap: declines 6.2 s after", late == QStringLiteral("landed 6.2 s ago"),
                     [&] { return late.value_or(QStringLiteral("nil")); });
    // A landing 3 s after now has an age of -3, which a plain "older than 5 s" test would let
    // through. Just the start of the reason is checked, not the number in it.
    const auto back = declines(-3);
    UnitTests::check("triple-tap: declines a clock that went backwards", back && back->startsWith("landed"));
    // Epoch 8 against the landed 7 declines even though the age of 1 s is well inside the window.
    UnitTests::check("triple-tap: declines after a key or a click",
                     declines(1, 8) == QStringLiteral("the user typed or clicked since"));
    UnitTests::check("triple-tap: declines a take that never landed in a field",
                     declines(1, 7, false, false) == QStringLiteral("no take landed in a field"));
    UnitTests::check("triple-tap: declines while a take records or settles",
                     declines(1, 7, true) == QStringLiteral("a take is recording or settling"));
}

// A replace carries the text that stays in front of the take, an append carries its reason. Both
// are compared, so the right choice for the wrong reason fails too.
void replacing() {
    const auto tove = FieldReplacement::replace(QStringLiteral("My name is Tove."));
    // The field still ends with the take, so the text alone would allow a replace; the user's own
    // action has to outweigh it.
    UnitTests::check("triple-tap: a key or click during the decode → append, even with the take still in place",
                     replaceIn(atEnd(fieldText), oldTake, true, true, true) ==
                         FieldReplacement::append(QStringLiteral("the user typed or clicked since")));
    UnitTests::check("triple-tap: the field ends with the take → replace, the text before it kept for the space",
                     replaceIn(atEnd(fieldText)) == tove);
    // The old take's lead space is cut with it, leaving "My name is Tove." without a blank at its
    // end. TakeSpacing::lead then has to supply the one space, or the two sentences would run
    // together.
    UnitTests::check("triple-tap: the landed text keeps its lead space: one space before the new take",
                     TakeSpacing::lead(QStringLiteral("My name is Tove."), QStringLiteral("보고서를 보냈어요.")) ==
                             QStringLiteral(" ") &&
                         replaceIn(atEnd(fieldText)) == tove);
    UnitTests::check("triple-tap: a take at the start of the field: nothing before it",
                     replaceIn(atEnd(QStringLiteral("I already sent it.")), QStringLiteral("I already sent it.")) ==
                         FieldReplacement::replace(QString()));
    UnitTests::check(
        "triple-tap: case and smart quotes folded as live typing folds them",
        replaceIn(atEnd(QStringLiteral("My name is Tove. It\u2019s done")), QStringLiteral(" it's done")) == tove);
    // Position 43 is the end of the take, with " tail" behind it. The match must therefore be made
    // on the text before the caret, not on the end of the value.
    UnitTests::check("triple-tap: the caret mid-field, the take before it",
                     replaceIn(FieldRead{fieldText + QStringLiteral(" tail"), 43, 0}) == tove);
    // With the caret reported at 0 there is no text before it to match, so the end of the value is
    // used instead.
    UnitTests::check(
        "triple-tap: Terminal's {0, 0} caret: the take at the end of the value",
        replaceIn(FieldRead{QStringLiteral("$ ") + oldTake, 0, 0}) == FieldReplacement::replace(QStringLiteral("$ ")));
    const auto differs = FieldReplacement::append(QStringLiteral("text differs"));
    // The take is still in the field, but no longer right before the caret. Finding it somewhere
    // in the text is not enough to delete it.
    UnitTests::check("triple-tap: text added after the take → append",
                     replaceIn(atEnd(fieldText + QStringLiteral(" and more"))) == differs);
    UnitTests::check("triple-tap: the take edited → append",
                     replaceIn(atEnd(QStringLiteral("My name is Tove. I already sent the reports."))) == differs);
    UnitTests::check("triple-tap: an unreadable field is never deleted from",
                     replaceIn(std::nullopt) == FieldReplacement::append(QStringLiteral("unreadable")));
    UnitTests::check("triple-tap: another app in front → append",
                     replaceIn(atEnd(fieldText), oldTake, false) ==
                         FieldReplacement::append(QStringLiteral("focus moved to another app")));
    UnitTests::check("triple-tap: another field focused → append",
                     replaceIn(atEnd(fieldText), oldTake, true, false) ==
                         FieldReplacement::append(QStringLiteral("focus moved to another field")));
    // The take has 11 characters but 27 bytes in UTF-8, so a deletion counted in bytes would also
    // remove text in front of it.
    const QString korean = QStringLiteral(" 보고서를 보냈어요.");
    UnitTests::check("triple-tap: a Korean take is found and counted in characters",
                     replaceIn(atEnd(QStringLiteral("My name is Tove.") + korean), korean) == tove &&
                         TextCharacters::count(korean) == 11);
}

}  // namespace

QL_CHECK_GROUP(tripleTap) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    rotation();
    arming(now);
    replacing();
}
