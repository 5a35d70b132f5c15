#include "widgets/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace WindowPlacement {

QScreen* pointerScreen() {
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
    return QGuiApplication::primaryScreen();
}

QRect visibleArea(const QScreen* screen) {
    if (!screen) return {};
    const QRect area = screen->availableGeometry();
    return area.isEmpty() ? screen->geometry() : area;
}

void centreOnPointerScreen(QWidget* window) {
    QScreen* screen = pointerScreen();
    if (!window || !screen) return;
    // The size the window will show at, before it is first shown.
    if (QLayout* layout = window->layout()) layout->activate();
    const QRect area = visibleArea(screen);
    const QSize size = window->size();
    // A window taller or wider than the screen keeps its title bar on it.
    const QPoint centred = area.center() - QPoint(size.width() / 2, size.height() / 2);
    window->move(std::max(centred.x(), area.left()), std::max(centred.y(), area.top()));
}

void centreOnFirstShow(QWidget* window) {
    if (window && !window->isVisible() && !window->testAttribute(Qt::WA_Moved)) centreOnPointerScreen(window);
}

}  // namespace WindowPlacement
