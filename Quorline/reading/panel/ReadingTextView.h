#pragma once
// The reading panel's read-only text: a click on a character seeks the
// reading there, and the panel's keys (Space, Escape, the left and right
// arrows) still reach the panel while the text has the focus.
#include <QTextEdit>
#include <functional>
#include <optional>
#include <utility>

class ReadingTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit ReadingTextView(QWidget* parent = nullptr);

    std::function<void(int)> onClickChar;
    // Told a panel key typed while the text has the focus (a Qt key code).
    std::function<void(int)> onPanelKey;
    // Told a press on the text's margin (no character there); true when it
    // was taken (the panel moves).
    std::function<bool(QMouseEvent*)> onMarginPress;
    static constexpr int kMargin = 8;

    // The character under a point of the viewport; none past the end of the text.
    std::optional<int> characterAt(const QPoint& viewportPoint) const;
    // The band of the viewport that holds only whole lines: a line the top
    // or bottom edge cuts is left undrawn.
    QRect wholeLines() const;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The top and bottom of the laid-out line at a height of the viewport;
    // none where no line is.
    std::optional<std::pair<int, int>> lineAt(int viewportY) const;
};
