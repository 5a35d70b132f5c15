#pragma once
// A small turning arc for work whose end is unknown; hidden while stopped.
// Main thread.
#include <QWidget>

class QTimer;

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(QWidget* parent = nullptr);

    void start();
    void stop();
    bool isAnimating() const { return animating_; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer* timer_;
    int angle_ = 0;
    bool animating_ = false;
};
