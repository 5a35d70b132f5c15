/*
 * relayout() compares the label's width with the width its text needs on one line and moves
 * between two states: unwrapped, with the caller's settings live, and wrapped, with those settings
 * parked in resting_. Whether resting_ holds a value is what tells the states apart. Measuring and
 * painting both take their text from lines(), so they break it by the same rules.
 */
#include "widgets/YieldingLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <QtMath>

YieldingLabel::YieldingLabel(const QString& text, QWidget* parent) : PaperLabel(text, parent) {
    // The low priority: neighbours keep their width, this label shrinks.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHorizontalStretch(0);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void YieldingLabel::setLineBreak(Qt::TextElideMode mode) {
    lineBreak_ = mode;
    // A repaint is enough: the mode changes how a line ends, not how many lines there are.
    update();
}

void YieldingLabel::setMaximumLines(int lines) {
    maximumLines_ = lines;
    updateGeometry();
    update();
}

std::vector<QString> YieldingLabel::lines(int width) const {
    return lines(width, wordWrap_, lineBreak_, maximumLines_);
}

// Without word wrap, or with no width, the result is one entry and maximumLines plays no part.
std::vector<QString> YieldingLabel::lines(int width, bool wordWrap, Qt::TextElideMode lineBreak,
                                          int maximumLines) const {
    const QFontMetrics fm = fontMetrics();
    if (!wordWrap || width <= 0) {
        return {lineBreak == Qt::ElideNone ? text_ : fm.elidedText(text_, lineBreak, qMax(width, 0))};
    }
    std::vector<QString> out;
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With a limit of 2 this holds once one line is out; with 0 it never holds and every line
        // is kept.
        const bool last = maximumLines > 0 && int(out.size()) == maximumLines - 1;
        if (last) {
            // The last visible line takes the rest, truncated.
            out.push_back(fm.elidedText(text_.mid(line.textStart()), lineBreak, width));
            break;
        }
        out.push_back(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (out.empty()) out.push_back(QString());
    return out;
}

int YieldingLabel::lineCount() const { return int(lines(width()).size()); }

// The fraction is cut and one added, so 80.6 asks for 81 and the text still fits on one line.
QSize YieldingLabel::sizeHint() const {
    // Keeps asking for its whole one-line width, with the height its wrapped
    // text needs at the present width.
    const int w = int(oneLineWidth()) + 1;
    if (!resting_) return QSize(w, fontMetrics().height());
    return QSize(w, heightForWidth(width()));
}

int YieldingLabel::heightForWidth(int width) const {
    // The lines it would take once laid out at that width, so a layout asking
    // ahead gives a wrapped label its second line's room.
    const bool wraps = width > 0 && oneLineWidth() - width > 0.5;
    // The wrapped settings are passed in, as relayout() has not yet set them when a layout asks
    // ahead. A text of 150 asked about 100 may take two lines.
    const auto shown = wraps ? lines(width, true, Qt::ElideRight, 2) : lines(width);
    return int(shown.size()) * fontMetrics().lineSpacing();
}

void YieldingLabel::relayout() {
    const double bounds = width();
    const bool overflows = bounds > 0 && oneLineWidth() - bounds > 0.5;
    if (overflows) {
        // Already wrapped for this width: asking the layout again would only repeat the pass.
        if (resting_ && wrappedWidth_ == bounds) return;
        // Saved on the way in only; a second, narrower pass would otherwise save the wrapped
        // settings as the caller's.
        if (!resting_) resting_ = Resting{lineBreak_, maximumLines_};
        lineBreak_ = Qt::ElideRight;
        wordWrap_ = true;
        maximumLines_ = 2;
        wrappedWidth_ = bounds;
    } else {
        if (!resting_) return;
        wordWrap_ = false;
        lineBreak_ = resting_->lineBreak;
        maximumLines_ = resting_->lines;
        resting_.reset();
    }
    ++invalidations_;
    updateGeometry();
    update();
}

void YieldingLabel::resizeEvent(QResizeEvent* event) {
    PaperLabel::resizeEvent(event);
    relayout();
}

void YieldingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(resolvedColor());
    p.setFont(font());
    const std::vector<QString> shown = lines(width());
    const int spacing = fontMetrics().lineSpacing();
    // Two lines of 16 in a height of 24 start at -4, cut equally above and below.
    const int top = (height() - int(shown.size()) * spacing) / 2;
    for (size_t i = 0; i < shown.size(); ++i)
        p.drawText(QRect(0, top + int(i) * spacing, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, shown[i]);
}
