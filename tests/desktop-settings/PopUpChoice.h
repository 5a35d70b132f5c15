#pragma once
// Choosing in a pop-up as a user does, for the Settings window's tests.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <gtest/gtest.h>

#include "desktop/Desktop.h"

namespace popups {

// Opens the pop-up with a click and moves its highlight to `index` with the
// arrow keys, each step seen before the next, then takes it with Return. A
// loaded machine may show the list before it takes the keyboard.
inline void choose(QComboBox* popup, int index) {
    const int from = popup->currentIndex();
    desktop::clickOn(popup);
    QAbstractItemView* list = popup->view();
    ASSERT_TRUE(desktop::waitUntil([&] {
        return list->isVisible() && QApplication::activePopupWidget() && list->hasFocus() &&
               list->currentIndex().row() == from;
    })) << "the pop-up did not open";
    for (int row = from; row != index;) {
        row += index > row ? 1 : -1;
        desktop::pressKey(index > from ? QStringLiteral("Down") : QStringLiteral("Up"));
        ASSERT_TRUE(desktop::waitUntil([&] { return list->currentIndex().row() == row; }))
            << "the highlight did not reach row " << row;
    }
    desktop::pressKey(QStringLiteral("Return"));
}

}  // namespace popups
