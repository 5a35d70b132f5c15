#pragma once
// A large clickable choice: a title, a subtitle and, for a download, a
// progress bar with its percentage that takes the subtitle's place. The
// prominent form is accent-filled. An inactive tile is drawn at 55% and
// ignores clicks; a press released outside the tile does nothing. Main thread.
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QHBoxLayout;

class ChoiceTile : public QWidget {
    Q_OBJECT
public:
    ChoiceTile(const QString& title, const QString& subtitle, bool prominent, bool showsProgress,
               QWidget* parent = nullptr);

    // Called on a completed click while active.
    std::function<void()> onClick;

    QString title() const;
    void setTitle(const QString& title);
    QString subtitle() const;
    void setSubtitle(const QString& subtitle);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isActive() const { return active_; }
    void setActive(bool active);
    bool prominent() const { return prominent_; }
    // 1 active, 0.55 inactive.
    double alphaValue() const { return active_ ? 1.0 : 0.55; }
    double borderWidth() const { return border_; }

    // No fraction: the subtitle shows. Else the bar with "<percent>%" and,
    // with a remaining time, " · <eta>".
    void setProgress(std::optional<double> fraction, const std::optional<QString>& eta);
    bool showsBar() const;
    QString barDetail() const;
    QProgressBar* bar() const { return bar_; }
    QLabel* subtitleLabel() const { return subtitle_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restyle();

    QLabel* title_;
    QLabel* subtitle_;
    QProgressBar* bar_;
    QLabel* barDetail_;
    QWidget* barRow_;
    bool prominent_;
    bool selected_ = false;
    bool active_ = true;
    double border_ = 1.5;
};
