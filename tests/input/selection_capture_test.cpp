// Selection capture with a private clipboard: a highlight, a copy that
// answers (and what it replaced coming back), and no answer at all.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/desktop/Pasteboard.h"
#include "reading/Selection.h"

namespace {

// The probes are plain functions without captures, so their state sits at file scope. The board is
// borrowed from the running test, and each test must point it at its own board before calling
// capture().
Pasteboard* board = nullptr;
std::optional<QString> highlight;
QString copyText;
int copies = 0;

std::optional<QString> highlighted() { return highlight; }
void copyIntoBoard() {
    ++copies;
    // A null copyText counts the copy but writes nothing, like a program that doesn't answer.
    if (!copyText.isNull()) board->setString(copyText);
}
void copyNothing() { ++copies; }

const PasteboardItem kImageAndText{{{QStringLiteral("text/plain"), QByteArray("user text")},
                                    {QStringLiteral("image/png"), QByteArray("\x89PNG-bytes", 10)}}};

}  // namespace

TEST(SelectionCapture, AHighlightInFrontIsTakenWithoutCopying) {
    auto b = Pasteboard::makePrivate();
    board = b.get();
    highlight = QStringLiteral("  highlighted words\n");
    // The counter outlives a single test, so it is cleared before it is checked.
    copies = 0;
    EXPECT_EQ(Selection::capture(*b, {&highlighted, &copyIntoBoard}), QStringLiteral("highlighted words"));
    EXPECT_EQ(copies, 0);
    // A change count of 0 shows the board was not even written and put back.
    EXPECT_EQ(b->changeCount(), 0);
}

TEST(SelectionCapture, ACopyIsTakenAndEveryFormatItReplacedComesBack) {
    struct Case {
        const char* name;
        std::optional<QString> highlight;
        std::vector<PasteboardItem> before;
        // Compared as whole items, so the image has to return along with the text.
        std::vector<PasteboardItem> after;  // empty: the copied text stays
    } cases[] = {
        {"text and image before", std::nullopt, {kImageAndText}, {kImageAndText}},
        {"a blank highlight is no highlight", QStringLiteral(" \n"), {kImageAndText}, {kImageAndText}},
        {"nothing before: the copy stays", std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        auto b = Pasteboard::makePrivate();
        board = b.get();
        highlight = c.highlight;
        copyText = QStringLiteral("\tselected text \n");
        if (!c.before.empty()) b->writeItems(c.before);
        // The returned text is trimmed at both ends. A highlight of blanks only counts as none and
        // falls through to the copy.
        EXPECT_EQ(Selection::capture(*b, {&highlighted, &copyIntoBoard}), QStringLiteral("selected text")) << c.name;
        // With nothing to put back, the board keeps the copy exactly as written, its tab and
        // newline included; only the returned text was trimmed.
        if (c.after.empty())
            EXPECT_EQ(b->string(), copyText) << c.name;
        else
            EXPECT_EQ(b->items(), c.after) << c.name;
    }
}

TEST(SelectionCapture, NoAnswerWithinTheWaitGivesNoneAndLeavesTheClipboard) {
    auto b = Pasteboard::makePrivate();
    board = b.get();
    highlight.reset();
    b->writeItems({kImageAndText});
    // Taken after the setup's own write, so that any later difference comes from capture().
    const long count = b->changeCount();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Selection::capture(*b, {&highlighted, &copyNothing}), std::nullopt);
    // It waited the whole wait; the upper bound only catches a hang.
    EXPECT_GE(clock.elapsed(), 390);
    EXPECT_LT(clock.elapsed(), 30000);
    // An unchanged count rules out a needless restore, which equal items alone would not show.
    EXPECT_EQ(b->changeCount(), count);
    EXPECT_EQ(b->items(), std::vector<PasteboardItem>{kImageAndText});
}
