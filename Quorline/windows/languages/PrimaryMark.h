#pragma once
// The star before the primary reading language's name. Main thread.
#include <QStringList>
#include <QWidget>

class PrimaryMark : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 16;
    static const QStringList& symbols();  // "star.fill", "star"

    explicit PrimaryMark(double lineHeight, QWidget* parent = nullptr);
    double lineHeight() const { return lineHeight_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double lineHeight_;
};
