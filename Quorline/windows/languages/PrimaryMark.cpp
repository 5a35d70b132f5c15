/*
 * Paints the star as a filled symbol, with an outline over it in light appearance only. The widget
 * has a fixed size, taken from a constant width and the line height rounded up, so a height of
 * 15.2 gives 16 by 16.
 */
#include "windows/languages/PrimaryMark.h"

#include <QPainter>
#include <cmath>

#include "core/L10n.h"
#include "platform/desktop/Appearance.h"
#include "widgets/Paper.h"
#include "widgets/Symbols.h"

const QStringList& PrimaryMark::symbols() {
    static const QStringList names = {QStringLiteral("star.fill"), QStringLiteral("star")};
    return names;
}

PrimaryMark::PrimaryMark(double lineHeight, QWidget* parent) : QWidget(parent), lineHeight_(lineHeight) {
    setObjectName(QStringLiteral("primaryMark"));
    setToolTip(L(QStringLiteral("Primary language")));
    setAccessibleName(toolTip());
    setFixedSize(sizeHint());
}

QSize PrimaryMark::sizeHint() const { return {width, static_cast<int>(std::ceil(lineHeight_))}; }

void PrimaryMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    const auto drawOne = [&](const QString& name, const QColor& colour) {
        constexpr double size = 12;
        // Rounded to whole pixels to keep the star crisp: in a 16-pixel width the 12-pixel square
        // starts at 2. Here `width` is the class constant, which hides QWidget::width().
        const QRectF square(std::round((width - size) / 2), std::round((height() - size) / 2), size, size);
        // If the symbol cannot be drawn, a centred dot 6 pixels across keeps the primary row
        // marked.
        if (!Symbols::draw(p, name, square, Symbols::Weight::semibold, colour)) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QRectF(width / 2.0 - 3, height() / 2.0 - 3, 6, 6));
        }
    };
    drawOne(symbols()[0], Paper::qcolor(Paper::acid().resolved(dark)));
    if (!dark) drawOne(symbols()[1], Paper::qcolor(Paper::ink().resolved(dark)));
}
