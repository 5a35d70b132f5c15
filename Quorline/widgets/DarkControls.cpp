#include "widgets/DarkControls.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOption>

namespace {

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

void setInEveryGroup(QPalette& palette, QPalette::ColorRole role, const QColor& colour) {
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) palette.setColor(group, role, colour);
}

class DarkControlStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
        if (!indicator || !isDark(option->palette)) return QProxyStyle::drawPrimitive(element, option, painter, widget);
        // The indicator's outline is the window colour made darker. A check
        // box's option stays a button's: the style draws nothing for another.
        const auto lighten = [](QStyleOption& o) {
            setInEveryGroup(o.palette, QPalette::Window, QColor(160, 160, 164));
            setInEveryGroup(o.palette, QPalette::Base, QColor(66, 66, 70));
        };
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton lighter(*button);
            lighten(lighter);
            return QProxyStyle::drawPrimitive(element, &lighter, painter, widget);
        }
        QStyleOption lighter(*option);
        lighten(lighter);
        QProxyStyle::drawPrimitive(element, &lighter, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar) return QProxyStyle::drawComplexControl(control, option, painter, widget);
        // In either appearance the groove is the ground and the handle a
        // grey that stands out of it: the stock light groove is darker than
        // its handle, so the groove below a long handle reads as the handle.
        painter->fillRect(option->rect, option->palette.color(QPalette::Window));
        QStyleOptionSlider handle(*bar);
        handle.subControls &= ~SC_ScrollBarGroove;
        setInEveryGroup(handle.palette, QPalette::Button,
                        isDark(option->palette) ? QColor(84, 84, 88) : QColor(196, 196, 200));
        QProxyStyle::drawComplexControl(control, &handle, painter, widget);
    }
};

QStyle* style() {
    static DarkControlStyle* shared = new DarkControlStyle;  // lives as long as the application
    return shared;
}

}  // namespace

namespace DarkControls {

void apply(QAbstractButton* button) { button->setStyle(style()); }

void applyToScrollBars(QAbstractScrollArea* area) {
    area->verticalScrollBar()->setStyle(style());
    area->horizontalScrollBar()->setStyle(style());
}

}  // namespace DarkControls
