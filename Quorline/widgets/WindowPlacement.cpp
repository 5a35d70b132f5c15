#include "widgets/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

QScreen* pointerScreen() {
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
    return QGuiApplication::primaryScreen();
}

void centreOnPointerScreen(QWidget* window) {
    QScreen* screen = pointerScreen();
    if (!window || !screen) return;
    // The size the window will show at, before it is first shown.
    if (QLayout* layout = window->layout()) layout->activate();
    const QRect area = screen->availableGeometry();
    const QSize size = window->size();
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void centreOnFirstShow(QWidget* window) {
    if (window && !window->isVisible() && !window->testAttribute(Qt::WA_Moved)) centreOnPointerScreen(window);
}

}  // namespace WindowPlacement
