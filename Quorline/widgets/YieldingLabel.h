#pragma once
// A one-line label that gives up width to its neighbours first and, when
// squeezed below its one-line width, wraps to at most two lines (the second
// truncated); widened again it returns to the caller's own line settings.
#include <optional>

#include "widgets/PaperLabel.h"

class YieldingLabel : public PaperLabel {
    Q_OBJECT
public:
    explicit YieldingLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // The caller's own settings while resting: how a too-long line ends and
    // how many lines at most (0: no limit).
    Qt::TextElideMode lineBreak() const { return lineBreak_; }
    void setLineBreak(Qt::TextElideMode mode);
    int maximumLines() const { return maximumLines_; }
    void setMaximumLines(int lines);

    bool isWrapped() const { return resting_.has_value(); }
    double wrappedWidth() const { return wrappedWidth_; }
    // How often the label asked its layout to measure it again.
    int invalidations() const { return invalidations_; }
    // The lines the text takes at the current width.
    int lineCount() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // One layout pass at the current width (also run on every resize).
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    struct Resting {
        Qt::TextElideMode lineBreak;
        int lines;
    };
    std::vector<QString> lines(int width) const;
    std::vector<QString> lines(int width, bool wordWrap, Qt::TextElideMode lineBreak, int maximumLines) const;

    std::optional<Resting> resting_;
    double wrappedWidth_ = 0;
    Qt::TextElideMode lineBreak_ = Qt::ElideRight;
    int maximumLines_ = 1;
    bool wordWrap_ = false;
    int invalidations_ = 0;
};
