// Edit plans, keystroke chunks and field matching of live typing, at their
// edges, including a field of several megabytes.
#include <gtest/gtest.h>

#include "dictation/LiveTyper.h"

namespace {

using Op = LiveTyper::Op;

// One row of the plan table: from is the text already in the field, to is the text wanted there,
// and ops is the exact list of steps expected, in order. The name is printed when the row fails.
struct PlanCase {
    const char* name;
    QString from, to;
    std::vector<Op> ops;
};

// The rows fix the plan's shape: what both texts share at the start stays, the rest of the old
// text is deleted from its end, then the rest of the new text is inserted. "cat sat" to "bat sat"
// shares no start, so all 7 characters go although " sat" is the same in both.
TEST(LiveTyperPlan, EditsTurnTheOldTextIntoTheNew) {
    // Three emoji of two UTF-16 units each and two joiners make 8 units. Deleting " " and this
    // cluster must still count as 2, because deletions are counted in whole characters.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one character
    const std::vector<PlanCase> cases = {
        {"case differs at the start: all retyped",
         "i went to teh store",
         "I went to the store.",
         {Op::del(19), Op::insert("I went to the store.")}},
        {"same text: nothing", "hello", "hello", {}},
        {"a line break becomes a blank", "", "one\ntwo\r\nthree\rfour", {Op::insert("one two three four")}},
        {"one character more: insert only", "I live", "I live.", {Op::insert(".")}},
        {"last character gone: delete only", "I live.", "I live", {Op::del(1)}},
        {"shared ending is still retyped", "cat sat", "bat sat", {Op::del(7), Op::insert("bat sat")}},
        {"a cluster counts once", "ok " + family, "ok", {Op::del(2)}},
        {"everything removed", "abc", "", {Op::del(3)}},
    };
    for (const PlanCase& c : cases) {
        const auto ops = LiveTyper::plan(c.from, c.to);
        EXPECT_EQ(ops, c.ops) << c.name << ": " << LiveTyper::describe(ops).toStdString();
        // The plan is also run against the old text, so a wrong count in the table cannot pass
        // unnoticed. The result is compared with typeable(c.to) and not with c.to, since line
        // breaks are typed as blanks and "\r\n" gives one blank, not two.
        EXPECT_EQ(LiveTyper::simulate(ops, c.from), LiveTyper::typeable(c.to)) << c.name;
    }
}

TEST(LiveTyperPlan, SimulateAndDescribe) {
    // Deleting 10 characters from a text of 3 stops at the empty text.
    EXPECT_EQ(LiveTyper::simulate({Op::del(10)}, "abc"), "");
    // A deletion is written as the erase sign and its count, an insertion as a plus and the quoted
    // text, with a blank between the steps.
    EXPECT_EQ(LiveTyper::describe({Op::del(3), Op::insert("the store")}), QStringLiteral("\u232B3 +\"the store\""));
    // Quotes, backslashes and tabs are escaped, so a described plan stays on one line and the end
    // of the quoted text can be told.
    EXPECT_EQ(LiveTyper::describe({Op::insert("a \"q\" \\ \t")}), QStringLiteral("+\"a \\\"q\\\" \\\\ \\t\""));
}

// Chunks are filled up to 20 UTF-16 units, and a character that would pass the limit moves whole
// to the next chunk. With 19 letters and an emoji of two units the sum would be 21, so the sizes
// are 19 and 2.
TEST(LiveTyperChunks, PiecesNeverSplitACharacterAndNeverPass20Units) {
    const QString zwjFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");  // 11 units
    const QString flagTag =
        QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F");  // 14
    struct Case {
        const char* name;
        QString text;
        // Expected chunk lengths in UTF-16 units, not in characters; for each row they add up to
        // the length of the text.
        std::vector<int> sizes;
    } cases[] = {
        {"empty", "", {}},
        {"a word", "hello", {5}},
        {"45 one-unit characters", QString(45, u'a'), {20, 20, 5}},
        {"exactly 20", QString(20, u'b'), {20}},
        {"Hangul syllables are one unit", QString(21, QChar(0xAC00)), {20, 1}},
        {"astral emoji are two units and stay whole", QString(19, u'c') + QStringLiteral("\U0001F600"), {19, 2}},
        {"a long cluster after text starts a new chunk", QString(15, u'd') + zwjFamily, {15, 11}},
        {"two clusters over 20 units go apart", flagTag + flagTag, {14, 14}},
    };
    for (const Case& c : cases) {
        const auto chunks = LiveTyper::chunks(c.text);
        std::vector<int> sizes;
        // Sizes alone would not show a lost or swapped unit, so the chunks are also joined again
        // and compared with the input.
        QString joined;
        for (const auto& chunk : chunks) {
            sizes.push_back(static_cast<int>(chunk.size()));
            // The chunk's 16-bit units are read as QChar with an explicit length, so no
            // terminating zero is needed.
            joined += QString(reinterpret_cast<const QChar*>(chunk.data()), static_cast<qsizetype>(chunk.size()));
        }
        EXPECT_EQ(sizes, c.sizes) << c.name;
        EXPECT_EQ(joined, c.text) << c.name;
    }
    // A single cluster longer than 20 units is a chunk of its own.
    QString longCluster = QStringLiteral("e");
    // The letter and 25 combining accents form one character of 26 units, which cannot fit the
    // limit and may not be split.
    for (int i = 0; i < 25; ++i) longCluster += QChar(0x0301);
    // The chunks are "ab", the 26-unit character and "c": neither neighbour may share a chunk that
    // is already over the limit.
    EXPECT_EQ(LiveTyper::chunks("ab" + longCluster + "c").size(), 3u);
    // Each deleted character costs one keystroke and each chunk one more: 3 deletions plus chunks
    // of 20, 20 and 5 units make 6.
    EXPECT_EQ(LiveTyper::keystrokes({Op::del(3), Op::insert(QString(45, u'x'))}), 6);
}

// The first argument is the field's text and the second the typed text, which has to match the end
// of the first. Swapping them changes the answer.
TEST(LiveTyperMatching, SameTextToleratesWhatFieldsDoToTypedText) {
    // Curly quotes match straight ones and case is ignored; the "Hello. " in front does not
    // matter.
    EXPECT_TRUE(LiveTyper::sameText(QStringLiteral("Hello. I\u2019m \u201Chere\u201D"), "i'm \"here\""));
    // A no-break space in the field matches an ordinary blank in the typed text.
    EXPECT_TRUE(LiveTyper::sameText(QStringLiteral("Tove.\u00A0I live"), "Tove. i live"));
    EXPECT_FALSE(LiveTyper::sameText("here", "is here"));
    EXPECT_TRUE(LiveTyper::sameText("anything", ""));
    EXPECT_FALSE(LiveTyper::sameText("I live", "I lived"));
}

// A field as it was read (value, caret, number of selected characters) with the text typed into
// it. The expected end is the offset just past the typed text, or none where it is not found.
struct HoldCase {
    const char* name;
    FieldRead read;
    QString typed;
    bool held;
    std::optional<int> end;
};

TEST(LiveTyperMatching, FieldHoldsTypedAndTypedEnd) {
    const std::vector<HoldCase> cases = {
        {"caret after the typed text", {"Tove. I live", 12, 0}, " I live", true, 12},
        {"one more character, caret at the end", {"Tove. I live!", 13, 0}, " I live", false, std::nullopt},
        {"one more character, no caret", {"Tove. I live!", std::nullopt, 0}, " I live", false, std::nullopt},
        {"caret just before the extra character", {"Tove. I live!", 12, 0}, " I live", true, 12},
        {"first letter capitalised by the field", {"I live", 6, 0}, "i live", true, 6},
        {"terminal caret at 0: the end decides", {"$ I live", 0, 0}, "I live", true, 8},
        {"selection: the end decides", {"I live here", 2, 4}, "here", true, 11},
        {"caret beyond the value: the end decides", {"I live", 99, 0}, "live", true, 6},
        {"empty typed text is held", {"", std::nullopt, 0}, "", true, 0},
        {"field shorter than the typed text", {"live", 4, 0}, "I live", false, std::nullopt},
    };
    for (const HoldCase& c : cases) {
        EXPECT_EQ(LiveTyper::fieldHoldsTyped(c.read.value, c.read.caret, c.read.selected, c.typed), c.held) << c.name;
        if (!c.typed.isEmpty()) {
            EXPECT_EQ(LiveTyper::typedEnd(c.read.value, c.read.caret, c.read.selected, c.typed), c.end) << c.name;
        }
        // Without an anchor, holds must give the same answer as fieldHoldsTyped.
        EXPECT_EQ(LiveTyper::holds(c.read, c.typed, std::nullopt), c.held) << c.name;
    }
}

// An anchor remembers where typing began and the text just before it. Later reads are judged from
// that point, which is stricter than asking whether the field ends with the typed text.
TEST(LiveTyperMatching, AnchorHoldsAndOwned) {
    const FieldRead before{"Dear Pim, ", 10, 0};
    const auto anchor = LiveTyper::anchor(before);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->start, 10);
    EXPECT_EQ(anchor->beforeTail, "Dear Pim, ");
    // No anchor is made without a read, without a caret, with a selection, or with a caret past
    // the end, as 4 is for "abc".
    EXPECT_FALSE(LiveTyper::anchor(std::nullopt));
    EXPECT_FALSE(LiveTyper::anchor(FieldRead{"abc", std::nullopt, 0}));
    EXPECT_FALSE(LiveTyper::anchor(FieldRead{"abc", 1, 1}));
    EXPECT_FALSE(LiveTyper::anchor(FieldRead{"abc", 4, 0}));
    // The tail keeps at most 16 characters.
    EXPECT_EQ(LiveTyper::anchor(FieldRead{QString(40, u'z'), 40, 0})->beforeTail, QString(16, u'z'));

    struct Case {
        const char* name;
        FieldRead read;
        bool held;
        // The text from the anchor to the caret as the field has it now, or nothing if the anchor
        // no longer fits.
        std::optional<QString> owned;
    } cases[] = {
        {"exactly the typed text", {"Dear Pim, thanks", 16, 0}, true, QString("thanks")},
        {"capitalised by the field", {"Dear Pim, Thanks", 16, 0}, true, QString("Thanks")},
        {"text after the caret is not looked at", {"Dear Pim, thanks and more", 16, 0}, true, QString("thanks")},
        {"more typed between anchor and caret", {"Dear Pim, xthanks", 17, 0}, false, QString("xthanks")},
        {"the text before the anchor was edited", {"Dear Tim, thanks", 16, 0}, false, std::nullopt},
        {"caret before the anchor", {"Dear Pim, thanks", 5, 0}, false, std::nullopt},
        {"something selected", {"Dear Pim, thanks", 10, 6}, false, std::nullopt},
        {"no caret", {"Dear Pim, thanks", std::nullopt, 0}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LiveTyper::holds(c.read, "thanks", anchor), c.held) << c.name;
        // owned reports what stands there even when it is not what was typed: with the caret at 17
        // and the anchor at 10 it gives the 7 characters "xthanks", while holds says no.
        EXPECT_EQ(LiveTyper::owned(c.read, *anchor), c.owned) << c.name;
    }
    // The field merely ending with the typed text does not do with an anchor.
    EXPECT_FALSE(LiveTyper::holds({"Dear Pim, so thanks", 19, 0}, "thanks", anchor));
    // The same field passes without an anchor, because then the matching ending is enough.
    EXPECT_TRUE(LiveTyper::holds({"Dear Pim, so thanks", 19, 0}, "thanks", std::nullopt));
}

TEST(LiveTyperMatching, ThreeMegabyteFieldIsMatchedAtTheCaretOrTheEnd) {
    const QString bulk(3 * 1024 * 1024, u'x');
    const QString typed = QStringLiteral(" I live in Marrowbyton.");
    // The text after the caret keeps the typed text away from the end of the field, so here it can
    // be found by the caret alone.
    const QString field = bulk + typed + QStringLiteral(" after");
    const int caret = static_cast<int>(bulk.size() + typed.size());
    EXPECT_TRUE(LiveTyper::fieldHoldsTyped(field, caret, 0, typed));
    EXPECT_EQ(LiveTyper::typedEnd(field, caret, 0, typed), caret);
    // With the caret elsewhere only the end window counts, not text far back.
    EXPECT_FALSE(LiveTyper::fieldHoldsTyped(field, 100, 0, typed));
    // Only x stands before offset 100, so the match comes from the end of the value and not from
    // the caret.
    EXPECT_EQ(LiveTyper::typedEnd(bulk + typed, 100, 0, typed), static_cast<int>(bulk.size() + typed.size()));
    // Text at the very start of the field, with no caret to point at it, is not searched for.
    EXPECT_FALSE(LiveTyper::fieldHoldsTyped(typed + bulk, std::nullopt, 0, typed));

    const auto anchor = LiveTyper::anchor(FieldRead{bulk, static_cast<int>(bulk.size()), 0});
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->beforeTail, QString(16, u'x'));
    const FieldRead after{bulk + typed, caret, 0};
    EXPECT_TRUE(LiveTyper::holds(after, typed, anchor));
    // The owned text is the 23 characters from the anchor to the caret, however much stands before
    // them.
    EXPECT_EQ(LiveTyper::owned(after, *anchor), typed);
}

}  // namespace

TEST(LiveTyperLog, TheTypedTextStaysOutOfTheLogUnlessTheDeveloperAsksForIt) {
    const std::vector<Op> ops{Op::del(3), Op::insert("my secret")};
    // Without the text a plan still shows its size: "my secret" becomes 9 chars.
    EXPECT_EQ(LiveTyper::describe(ops, false), QStringLiteral("\u232B3 +9 chars"));
    // The switch is shared by the whole process, so its value is put back at the end. The checks
    // between are EXPECT and not ASSERT, so a failed one does not skip that step.
    const bool was = LiveTyper::verbose;
    LiveTyper::verbose = false;
    EXPECT_FALSE(LiveTyper::loggedText());
    LiveTyper::verbose = true;
    EXPECT_TRUE(LiveTyper::loggedText());  // a development build with the switch on
    LiveTyper::verbose = was;
}
