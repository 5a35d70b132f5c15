#pragma once
// The list a choice button opens: one line per option, a rule per separator,
// the chosen line marked; taller than 320 points it scrolls, with the chosen
// line in the middle.
#include <QWidget>
#include <functional>
#include <vector>

#include "widgets/ChoiceButton.h"

class QScrollArea;

class ChoiceList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 320;
    static constexpr int kLineHeight = 22;

    ChoiceList(const std::vector<ChoiceButton::Item>& items, int selected, QWidget* parent = nullptr);

    std::function<void(int)> onPick;
    // The line of item `index` (none for a separator).
    QWidget* line(int index) const;
    // The scroll area when the list is taller than 320 points.
    QScrollArea* scrollArea() const { return scroll_; }
    void rowClicked(int index);

private:
    std::vector<ChoiceButton::Item> items_;
    int selected_;
    std::vector<QWidget*> lines_;
    QScrollArea* scroll_ = nullptr;
};
