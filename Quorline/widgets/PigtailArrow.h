#pragma once
// A small drawn pointer: a loop that ends in an arrow pointing right, an
// accent line with a dark outline. 78 by 34 points. Main thread.
#include <QWidget>

class QPainterPath;

class PigtailArrow : public QWidget {
    Q_OBJECT
public:
    explicit PigtailArrow(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {78, 34}; }
    // The arrow's path in its 78 by 34 box, origin top left.
    static QPainterPath path();

protected:
    void paintEvent(QPaintEvent*) override;
};
