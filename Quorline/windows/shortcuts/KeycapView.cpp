/*
 * Draws one keycap as a rounded outline painted behind a centred child label. Text chosen at
 * construction decides the symbol, font and width, and later picks a filled key or a dashed empty
 * one. A palette or style change runs the label's colouring again, while each paint asks for the
 * appearance afresh.
 */
#include "windows/shortcuts/KeycapView.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "platform/desktop/Appearance.h"
#include "widgets/UiFonts.h"
#include "windows/shortcuts/ShortcutColors.h"

KeycapView::KeycapView(const std::optional<QString>& text, QWidget* parent)
    : QWidget(parent), text_(text), label_(new QLabel(this)) {
    const bool empty = !text_ || text_->isEmpty();
    const QString shown = empty ? QStringLiteral("?") : *text_;
    label_->setText(shown);
    // One or two characters get size 17 and longer names 13: "F5" is drawn large, "F13" small.
    label_->setFont(UiFonts::system(empty || shown.size() < 3 ? 17 : 13));
    label_->setAlignment(Qt::AlignCenter);
    setObjectName(QStringLiteral("keycap"));
    setAccessibleName(shown);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyColour();
}

QSize KeycapView::sizeHint() const {
    const int textWidth = static_cast<int>(std::ceil(label_->fontMetrics().horizontalAdvance(label_->text())));
    // Text 12 wide gives the minimum width of 40; text 35 wide gives 55.
    return {std::max(textWidth + 20, 40), 40};
}

void KeycapView::applyColour() {
    const bool dark = Appearance::isDark(this);
    const bool empty = !text_ || text_->isEmpty();
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, empty ? ShortcutColors::tertiaryLabel(dark) : ShortcutColors::label(dark));
    label_->setPalette(pal);
    label_->setGeometry(rect());
}

void KeycapView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColour();
}

void KeycapView::paintEvent(QPaintEvent*) {
    // No layout holds the label, so it is fitted to the widget here.
    label_->setGeometry(rect());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    QPainterPath path;
    // The half-pixel inset keeps the one-wide outline inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    if (text_ && !text_->isEmpty()) {
        p.fillPath(path, ShortcutColors::controlBackground(dark));
        // The separator colour blended 40 % towards the label colour.
        const QColor a = ShortcutColors::separator(dark), b = ShortcutColors::label(dark);
        // Per channel, 0.2 blended towards 1.0 gives 0.2 + 0.8 * 0.4 = 0.52; alpha is blended too.
        const QColor outline =
            QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * 0.4, a.greenF() + (b.greenF() - a.greenF()) * 0.4,
                             a.blueF() + (b.blueF() - a.blueF()) * 0.4, a.alphaF() + (b.alphaF() - a.alphaF()) * 0.4);
        p.setPen(QPen(outline, 1));
    } else {
        QPen pen(ShortcutColors::tertiaryLabel(dark), 1);
        pen.setDashPattern({3, 3});
        p.setPen(pen);
    }
    p.drawPath(path);
}
