#pragma once
// A numbered step of the onboarding pages: a round badge (number, accent
// while active, a tick once done) followed by the step's views. Pending
// steps are faint, done steps quieter. Main thread.
#include <QWidget>
#include <optional>
#include <vector>

class StepBadge : public QWidget {
    Q_OBJECT
public:
    enum class Status { pending = 0, active = 1, done = 2 };

    explicit StepBadge(int number, QWidget* parent = nullptr);
    int number() const { return number_; }
    Status status() const { return status_; }
    void setStatus(Status status);
    // How often the badge was asked to redraw for a new status.
    int redraws() const { return redraws_; }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void drawNumber(QPainter& p, const QColor& color);
    int number_;
    Status status_ = Status::pending;
    int redraws_ = 0;
};

class StepRow : public QWidget {
    Q_OBJECT
public:
    using Status = StepBadge::Status;

    // The badge, then the views in order, then a flexible space.
    StepRow(int number, const std::vector<QWidget*>& views, QWidget* parent = nullptr);

    // A new status restyles the row; the same status again changes nothing.
    void set(Status status);
    std::optional<Status> status() const { return status_; }
    StepBadge* badge() const { return badge_; }
    // 0.45 pending, 1 active, 0.85 done.
    double alphaValue() const;
    // The given views that are labels, recoloured with the status.
    const std::vector<QWidget*>& textLabels() const { return textLabels_; }

    static QString name(std::optional<Status> status);

private:
    StepBadge* badge_;
    std::vector<QWidget*> textLabels_;
    std::optional<Status> status_;
};
