#pragma once
// A short message that floats near the bottom of the screen under the
// pointer for a few seconds, without taking the keyboard focus from the
// application in front. Main thread only.
#include <QString>
#include <QTimer>
#include <QWidget>

class NoticeBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownMs = 3500;

    NoticeBubble();
    // Shows `text` (replacing one that is up) and hides it after kShownMs.
    void present(const QString& text);
    const QString& text() const { return text_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    QString text_;
    QTimer hideTimer_;
};
