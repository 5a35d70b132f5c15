/*
 * Builds a row of checkable buttons in an exclusive group, where a button's group id is its index,
 * so selection, lookup and the onChange callback all speak in indexes.
 */
#include "windows/SegmentedControl.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "windows/UiFonts.h"

SegmentedControl::SegmentedControl(const QStringList& labels, const QString& namePrefix, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_.setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QToolButton(this);
        b->setText(labels[i]);
        b->setAccessibleName(labels[i]);
        b->setObjectName(namePrefix + "-" + QString::number(i));
        b->setCheckable(true);
        b->setFont(UiFonts::system(11));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(44);
        group_.addButton(b, i);
        row->addWidget(b);
        buttons_.push_back(b);
    }
    if (!buttons_.empty()) buttons_.front()->setChecked(true);
    // idClicked comes from clicks, not from setChecked, so neither the initial choice nor
    // setSelectedSegment() calls onChange. A click on the segment already chosen does.
    connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (onChange) onChange(id);
    });
}

// -1 when there are no segments.
int SegmentedControl::selectedSegment() const { return group_.checkedId(); }

void SegmentedControl::setSelectedSegment(int index) {
    if (index >= 0 && index < count()) buttons_[index]->setChecked(true);
}

QToolButton* SegmentedControl::segment(int index) const {
    return index >= 0 && index < count() ? buttons_[index] : nullptr;
}
