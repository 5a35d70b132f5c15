/*
 * Paints a rounded pill with a symbol or title when the bezel is accessoryBarAction, and leaves
 * size and painting to QPushButton for the other style. The face is set first, as a tinted icon or
 * as text, and paintEvent then lays it over a fill whose strength follows the button's state.
 * Symbol icons have their ink baked in, so they are rebuilt whenever the palette or style changes.
 */
#include "widgets/BarButton.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <cmath>

#include "platform/desktop/Appearance.h"
#include "widgets/Paper.h"
#include "widgets/Symbols.h"

namespace {
constexpr double kSymbolSize = 14;

QColor inkFor(const QWidget* w) { return Paper::resolve(DynamicColor{{0, 0, 0, 0.86}, {1, 1, 1, 0.85}}, w); }
}  // namespace

// Tab can focus the button but a click does not, so the focus ring is not brought up by the mouse.
BarButton::BarButton(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::TabFocus); }

// A symbol 14 wide gives 38 by 24, and a title 41.3 wide gives 62 by 24. Rounding up keeps a
// fractional text width from being cut.
QSizeF BarButton::padded(const QSizeF& content, bool symbolOnly) {
    return {std::ceil(content.width() + (symbolOnly ? 24 : 20)), 24};
}

// Pressed is tested first, so a button that is on still shows the press.
double BarButton::fillAlpha(bool on, bool pressed, bool dark) {
    if (pressed) return dark ? 0.162 : 0.166;
    if (on) return dark ? 0.129 : 0.134;
    return dark ? 0.074 : 0.072;
}

void BarButton::setBezelStyle(Bezel style) {
    bezel_ = style;
    setFlat(pillMode());
    refreshIcon();
    // The size hint depends on the style, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void BarButton::setSymbol(const QString& name, const QString& label) {
    setAccessibleName(label);
    if (Symbols::has(name)) {
        symbol_ = name;
        setText(QString());
    } else {
        symbol_.clear();
        setText(label);
        // refreshIcon returns early without a symbol, so an earlier icon must be removed here or
        // it would be drawn in place of the title.
        setIcon(QIcon());
    }
    refreshIcon();
    updateGeometry();
}

// Only a symbol face is redrawn here; an icon given by the panel (the
// follow-along glyph) stays through palette and style changes.
void BarButton::refreshIcon() {
    if (symbol_.isEmpty()) return;
    setIcon(Symbols::icon(symbol_, kSymbolSize, Symbols::Weight::regular, inkFor(this)));
    setIconSize(QSize(int(kSymbolSize), int(kSymbolSize)));
}

void BarButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshIcon();
    QPushButton::changeEvent(event);
}

QSize BarButton::sizeHint() const {
    if (!pillMode()) return QPushButton::sizeHint();
    const QSizeF content =
        showsImageOnly() ? QSizeF(iconSize()) : QSizeF(fontMetrics().horizontalAdvance(text()), fontMetrics().height());
    const QSizeF p = padded(content, showsImageOnly());
    return {int(p.width()), int(p.height())};
}

void BarButton::paintEvent(QPaintEvent* event) {
    if (!pillMode()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    double alpha = fillAlpha(showsOnFill(), isDown(), dark);
    // A disabled button has half the fill and, further down, half the ink: a light resting pill
    // goes from 0.072 to 0.036.
    if (!isEnabled()) alpha /= 2;
    QColor fill = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    fill.setAlphaF(float(alpha));
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    p.fillPath(pill, fill);
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.6f);
        p.setPen(QPen(ring, 2));
        p.drawPath(pill);
    }
    QColor ink = inkFor(this);
    if (!isEnabled()) ink.setAlphaF(ink.alphaF() / 2);
    if (!icon().isNull()) {
        const QRect r(QPoint(0, 0), iconSize());
        const QRect target(rect().center() - r.center(), iconSize());
        if (icon().isMask()) {
            // A mask glyph takes the bar's ink, so it reads in both appearances.
            QPixmap glyph = icon().pixmap(iconSize(), devicePixelRatioF());
            {
                // SourceIn keeps the glyph's own transparency and replaces its colour. The inner
                // braces end this painter before the pixmap is drawn.
                QPainter tint(&glyph);
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(glyph.rect(), ink);
            }
            p.drawPixmap(target, glyph);
        } else {
            icon().paint(&p, target);
        }
    } else {
        p.setPen(ink);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
}
