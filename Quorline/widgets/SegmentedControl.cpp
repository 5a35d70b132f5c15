/*
 * Builds a row of checkable buttons whose position in the row is also their id in the button
 * group. That shared number links everything: a click travels from the group to onChange as an
 * index, and the getter reads the same number back. The group enforces exclusivity, while a
 * separate vector gives bounds-checked access by index.
 */
#include "widgets/SegmentedControl.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "platform/desktop/Appearance.h"
#include "widgets/UiFonts.h"

namespace {

// One segment, drawn in the colours of its appearance: the selected one
// filled, the others outlined.
class Segment : public QToolButton {
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(text()) + 18, 20); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const bool dark = Appearance::isDark(this);
        // Half a pixel in on each side, so the 1-pixel edge covers whole pixels and stays inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        const QColor ink = dark ? QColor(236, 238, 230) : QColor(20, 22, 10);
        QColor fill = ink;
        // Being checked wins over hover, so the selected segment looks the same under the pointer.
        fill.setAlphaF(isChecked() ? 0.22 : (underMouse() ? 0.08 : 0.0));
        p.fillPath(path, fill);
        QColor edge = ink;
        edge.setAlphaF(0.25);
        p.strokePath(path, QPen(edge, 1));
        p.setPen(ink);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

SegmentedControl::SegmentedControl(const QStringList& labels, const QString& namePrefix, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    group_.setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new Segment(this);
        // Hover tracking repaints the button on enter and leave, which the underMouse() fill
        // relies on.
        b->setAttribute(Qt::WA_Hover);
        b->setText(labels[i]);
        b->setAccessibleName(labels[i]);
        b->setObjectName(namePrefix + "-" + QString::number(i));
        b->setCheckable(true);
        b->setFont(UiFonts::system(11));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group_.addButton(b, i);
        row->addWidget(b);
        buttons_.push_back(b);
    }
    if (!buttons_.empty()) buttons_.front()->setChecked(true);
    connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (onChange) onChange(id);
    });
}

// Gives -1 when the control was built without labels, as then no button is checked.
int SegmentedControl::selectedSegment() const { return group_.checkedId(); }

// Checking in code does not emit idClicked, so onChange stays silent; an index out of range leaves
// the selection as it was.
void SegmentedControl::setSelectedSegment(int index) {
    if (index >= 0 && index < count()) buttons_[index]->setChecked(true);
}

QToolButton* SegmentedControl::segment(int index) const {
    return index >= 0 && index < count() ? buttons_[index] : nullptr;
}
