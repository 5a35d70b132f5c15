#include "widgets/WrappingLabel.h"

#include "widgets/Paper.h"

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // The height follows the width the layout gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void WrappingLabel::setColor(std::optional<DynamicColor> color) {
    color_ = std::move(color);
    update();
}

QColor WrappingLabel::resolvedColor() const {
    return color_ ? Paper::resolve(*color_, this) : palette().color(QPalette::WindowText);
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
    // The colour is resolved here, so an appearance change repaints it.
    const QColor ink = resolvedColor();
    if (palette().color(foregroundRole()) != ink) {
        QPalette p = palette();
        p.setColor(foregroundRole(), ink);
        setPalette(p);
    }
    QLabel::paintEvent(event);
}
