#include "widgets/ButtonMenu.h"

#include <QMenu>
#include <QProxyStyle>
#include <QScreen>
#include <QWidget>

namespace {

constexpr int kGap = 2;

// The style's menus lay out too many items in columns; this one scrolls them.
class ScrollingMenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_Menu_Scrollable) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

namespace ButtonMenu {

void popUp(QMenu* menu, QWidget* button) {
    if (!menu->property("scrolls").toBool()) {
        auto* style = new ScrollingMenuStyle;
        style->setParent(menu);
        menu->setStyle(style);
        menu->setProperty("scrolls", true);
    }
    const QRect area = (button->screen() ? button->screen() : menu->screen())->availableGeometry();
    const QPoint top = button->mapToGlobal(QPoint(0, 0));
    const int below = area.bottom() - (top.y() + button->height() + kGap) + 1;
    const int above = top.y() - kGap - area.top();
    menu->setMaximumHeight(QWIDGETSIZE_MAX);
    const int wanted = menu->sizeHint().height();
    const bool down = wanted <= below || below >= above;
    const int height = std::min(wanted, down ? below : above);
    menu->setMaximumHeight(height);
    const int y = down ? top.y() + button->height() + kGap : top.y() - kGap - height;
    menu->popup(QPoint(top.x(), y));
    // The menu places itself by its whole length; it goes back to the button.
    const QRect placed(QPoint(top.x(), y), QSize(menu->width(), height));
    if (menu->geometry() != placed) menu->setGeometry(placed);
}

}  // namespace ButtonMenu
