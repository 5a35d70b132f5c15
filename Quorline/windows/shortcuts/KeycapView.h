#pragma once
// One key of a shortcut drawn as a keycap: a rounded key with its symbol, or
// a dashed empty key still to be pressed. Main thread.
#include <QWidget>
#include <optional>

class QLabel;

class KeycapView : public QWidget {
    Q_OBJECT
public:
    explicit KeycapView(const std::optional<QString>& text, QWidget* parent = nullptr);

    const std::optional<QString>& text() const { return text_; }
    QLabel* label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColour();
    std::optional<QString> text_;
    QLabel* label_;
};
