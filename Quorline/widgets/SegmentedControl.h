#pragma once
// A row of segments of which exactly one is selected.
#include <QButtonGroup>
#include <QStringList>
#include <QWidget>
#include <functional>

class QToolButton;

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    // Segment buttons are named `<objectName prefix>-<index>`.
    SegmentedControl(const QStringList& labels, const QString& namePrefix, QWidget* parent = nullptr);

    int selectedSegment() const;
    void setSelectedSegment(int index);
    QToolButton* segment(int index) const;
    int count() const { return int(buttons_.size()); }

    // Told when the user selects a segment.
    std::function<void(int)> onChange;

private:
    QButtonGroup group_;
    std::vector<QToolButton*> buttons_;
};
