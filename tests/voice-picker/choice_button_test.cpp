// The pop-up choice button: selection rules, picking from its open list,
// and the list's scrolling past fourteen lines.
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "platform/queues/RunLoop.h"
#include "widgets/ChoiceButton.h"
#include "widgets/ChoiceList.h"
#include "widgets/Popover.h"

namespace {

// The tests here drive ChoiceButton through the calls a click would lead to: items are added,
// open() shows the list in a pop-over, and pick() or a click on a line chooses from it. open() is
// a toggle, so a second call closes the list, and several tests end on one for that reason.
// Indexes count separators as well as options, and -1 means nothing is selected. The last test
// measures the open list's geometry, where a line is 22 points high and the list has 10 points of
// padding in all.
ChoiceButton* filled(ChoiceButton& b, int options) {
    for (int i = 0; i < options; ++i) b.addItem(QStringLiteral("Item %1").arg(i), QStringLiteral("v%1").arg(i));
    return &b;
}

}  // namespace

TEST(ChoiceButton, SelectionNeverLandsOnASeparatorOrOutsideTheItems) {
    ChoiceButton b;
    EXPECT_EQ(b.indexOfSelectedItem(), -1);
    EXPECT_EQ(b.text(), QString());
    b.addSeparator();
    EXPECT_EQ(b.indexOfSelectedItem(), -1) << "a separator first selects nothing";
    b.addItem(QStringLiteral("1×"), QStringLiteral("1.0"));
    EXPECT_EQ(b.indexOfSelectedItem(), 1) << "the first option added is selected";
    EXPECT_EQ(b.text(), QStringLiteral("1×"));
    EXPECT_EQ(b.accessibleName(), QStringLiteral("1×"));
    b.addItem(QStringLiteral("No value"));
    b.addItem(QStringLiteral("2×"), QStringLiteral("2.0"), false, QStringLiteral("Not now"));

    // The items are now a separator at 0, "1×" at 1, "No value" at 2 and "2×" at 3, so these are
    // one before the start, the separator and one past the end. Each must leave index 1 selected.
    for (int bad : {-1, 0, 4}) {
        b.selectItem(bad);
        EXPECT_EQ(b.indexOfSelectedItem(), 1) << bad;
        EXPECT_EQ(b.text(), QStringLiteral("1×")) << bad;
    }
    EXPECT_FALSE(b.selectItem(std::optional<QString>(QStringLiteral("3.0"))));
    EXPECT_EQ(b.indexOfSelectedItem(), 1);
    // An empty optional is a value to look for, not a request to clear the selection: it matches
    // the item that was added without a value.
    EXPECT_TRUE(b.selectItem(std::optional<QString>()));
    EXPECT_EQ(b.titleOfSelectedItem(), QStringLiteral("No value"));
    EXPECT_EQ(b.selectedValue(), std::nullopt);
    // This item was added with false, which makes its line in the list disabled, yet code can
    // still select it by value.
    EXPECT_TRUE(b.selectItem(std::optional<QString>(QStringLiteral("2.0"))));
    EXPECT_EQ(b.selectedValue(), QStringLiteral("2.0"));

    b.removeAllItems();
    EXPECT_EQ(b.indexOfSelectedItem(), -1);
    EXPECT_EQ(b.text(), QString());
}

TEST(ChoiceButton, PickingClosesTheListAndReportsOnlyARealChange) {
    ChoiceButton b;
    filled(b, 3);
    b.addSeparator();
    std::vector<int> changes;
    b.onChange = [&](int n) { changes.push_back(n); };

    b.pick(2);  // closed: nothing
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(b.indexOfSelectedItem(), 0);

    b.open();
    ASSERT_TRUE(b.isOpen());
    b.pick(0);  // the chosen one
    EXPECT_FALSE(b.isOpen());
    EXPECT_TRUE(changes.empty());

    b.open();
    b.pick(2);
    EXPECT_FALSE(b.isOpen());
    EXPECT_EQ(changes, std::vector<int>{2});
    EXPECT_EQ(b.text(), QStringLiteral("Item 2"));
    EXPECT_EQ(b.accessibleName(), QStringLiteral("Item 2"));

    // An onChange handler can receive an index that names no option while the selection stays at
    // 2, so it must check the index before using it.
    for (int noOption : {3, 9}) {  // a separator, past the end
        b.open();
        b.pick(noOption);
        EXPECT_FALSE(b.isOpen());
        EXPECT_EQ(b.indexOfSelectedItem(), 2);
        EXPECT_EQ(changes.back(), noOption) << "the index still reaches the owner";
    }

    b.open();
    b.open();  // a second click closes it
    EXPECT_FALSE(b.isOpen());
}

TEST(ChoiceButton, ADisabledLineIsShownWithItsTipButCannotBeClicked) {
    ChoiceButton b;
    b.addItem(QStringLiteral("Auto"), QStringLiteral("auto"));
    b.addItem(QStringLiteral("Korean"), QStringLiteral("ko"), false, QStringLiteral("Install Korean first"));
    int changes = 0;
    b.onChange = [&](int) { ++changes; };
    b.open();
    auto* list = qobject_cast<ChoiceList*>(b.popover()->content());
    ASSERT_NE(list, nullptr);
    QWidget* line = list->line(1);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isEnabled());
    EXPECT_EQ(line->toolTip(), QStringLiteral("Install Korean first"));
    // click() goes through Qt's own enabled check, which a direct call to pick(1) would not
    // exercise.
    static_cast<QAbstractButton*>(line)->click();  // a disabled button ignores the click
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(b.isOpen());
    b.open();
}

TEST(ChoiceButton, FifteenLinesScrollWithTheChosenOneInTheMiddle) {
    struct Case {
        int options;
        int selected;
        bool scrolls;
        int expectedTop;  // -1: the middle rule
    };
    for (const Case c : {Case{14, 13, false, 0}, Case{15, 0, true, 0}, Case{15, 1, true, 0}, Case{40, 20, true, -1}}) {
        ChoiceButton b;
        filled(b, c.options);
        b.selectItem(c.selected);
        b.open();
        // Gives the event loop a moment to settle layout and scroll position before they are
        // measured.
        RunLoop::spin(0.02);
        QScrollArea* scroll = b.listScrollArea();
        EXPECT_EQ(scroll != nullptr, c.scrolls) << c.options;
        if (!scroll) {
            EXPECT_EQ(b.popover()->content()->height(), c.options * 22 + 10) << "318 points for fourteen";
            b.open();
            continue;
        }
        EXPECT_EQ(b.popover()->content()->height(), ChoiceList::kMaxHeight);
        // The list fills the pop-over: its scroll bar is at the right edge,
        // with no blank ground beside it.
        EXPECT_EQ(b.popover()->width(), b.popover()->content()->width() + 2) << c.options;
        const QScrollBar* bar = scroll->verticalScrollBar();
        // The pop-over is two points wider than its content, one on each side, so the bar's right
        // edge falls one short of the full width.
        EXPECT_EQ(bar->mapTo(b.popover(), QPoint(bar->width(), 0)).x(), b.popover()->width() - 1) << c.options;
        b.popover()->grab().save(QDir::tempPath() + QStringLiteral("/ql-choice-list-%1.png").arg(c.options));
        const int middle = 5 + c.selected * 22 + 11;
        const int top = c.expectedTop < 0 ? middle - 160 : c.expectedTop;
        EXPECT_EQ(scroll->verticalScrollBar()->value(), top) << c.options << " " << c.selected;
        b.open();
    }
}
