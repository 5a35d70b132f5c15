/*
 * Sizes and paints a compact pop-up button on top of an ordinary QPushButton. sizeHint and paint
 * share the same padding and chevron width, so the two must change together. paint opens its own
 * painter on the button and therefore belongs inside the button's paint event.
 */
#include "widgets/PopUpLook.h"

#include <QFontMetricsF>
#include <cmath>

#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

#include "platform/desktop/Appearance.h"
#include "widgets/Symbols.h"
#include "widgets/UiFonts.h"

namespace PopUpLook {

namespace {
constexpr double kChevron = 8;
constexpr int kPad = 7;
}  // namespace

void setUp(QPushButton* button) {
    button->setFont(UiFonts::system(11));
    button->setAccessibleDescription(QStringLiteral("pop-up button"));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

QSize sizeHint(const QPushButton* button) { return sizeHint(button, button->text()); }

QSize sizeHint(const QPushButton* button, const QString& text) {
    // Rounded up from the fractional advance, so the painted title is never elided.
    const int textWidth = int(std::ceil(QFontMetricsF(button->font()).horizontalAdvance(text)));
    // A title 40 wide gives 7 + 40 + 4 + 8 + 7 = 66, and paint then leaves it exactly 40. An empty
    // title drops the gap, for a width of 22.
    return QSize(kPad + textWidth + (text.isEmpty() ? 0 : 4) + int(kChevron) + kPad, 20);
}

void paint(QPushButton* button) {
    QPainter p(button);
    QStyleOptionButton option;
    option.initFrom(button);
    option.features = QStyleOptionButton::None;
    if (button->isDown()) option.state |= QStyle::State_Sunken;
    // Only the bevel comes from the style; title and chevron are drawn below in one shared ink.
    button->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, button);
    // A forced appearance decides the ink; otherwise the style's own.
    QColor ink = button->palette().color(QPalette::ButtonText);
    if (Appearance::windowAppearance(button->window()) || Appearance::applicationAppearance())
        ink = Appearance::isDark(button) ? QColor(235, 235, 235) : QColor(30, 30, 30);
    // Applied after the ink is chosen, so it fades either kind.
    if (!button->isEnabled()) ink.setAlphaF(0.4);
    p.setPen(ink);
    p.setFont(button->font());
    const int chevronX = button->width() - kPad - int(kChevron);
    // The clamp gives a button narrower than its fixed parts an empty text box instead of a
    // negative width.
    const QRect textRect(kPad, 0, std::max(0, chevronX - kPad - 4), button->height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               button->fontMetrics().elidedText(button->text(), Qt::ElideRight, textRect.width()));
    Symbols::draw(p, QStringLiteral("chevron.up.chevron.down"),
                  QRectF(chevronX, (button->height() - kChevron) / 2, kChevron, kChevron), Symbols::Weight::semibold,
                  ink);
}

}  // namespace PopUpLook
