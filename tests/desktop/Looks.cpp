/*
 * Checks how windows, menus and lists really appear on the test bed and returns what is wrong as
 * text a test can print. The checks on labels, buttons, rows and menus only read Qt's own geometry
 * and font metrics, while the placement and picture checks also ask the X server through the
 * desktop helpers. An empty result means nothing was found, so a lookup that fails returns a
 * message instead. Most size comparisons allow one pixel for rounding.
 */
#include "desktop/Looks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace looks {

namespace {

QString describe(const QWidget* w, const QString& text) {
    return QStringLiteral("%1 '%2' (%3×%4)")
        .arg(QString::fromLatin1(w->metaObject()->className()), text)
        .arg(w->width())
        .arg(w->height());
}

// Wrapped text is judged by height alone, since it takes the width it is given. Other text must
// fit in both directions, with its height tested first.
bool labelFits(const QLabel* label) {
    const QString text = label->text();
    if (label->wordWrap()) return label->heightForWidth(label->width()) <= label->height() + 1;
    // A rich text is measured as it is laid out.
    const bool rich =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    const QFontMetrics fm(label->font());
    int wide = 0, lines = 0;
    if (rich) {
        // Measuring the markup as plain characters would count its tags, so a throwaway document
        // with the label's font and no margin lays it out.
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        wide = int(std::ceil(doc.idealWidth()));
        lines = 1;
        if (doc.size().height() > label->contentsRect().height() + 1) return false;
    } else {
        for (const QString& line : text.split(QLatin1Char('\n'))) wide = std::max(wide, fm.horizontalAdvance(line));
        lines = int(text.count(QLatin1Char('\n'))) + 1;
        if (lines * fm.height() > label->contentsRect().height() + 1) return false;
    }
    // A negative indent means none was set, and it must not add room.
    const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
    return wide <= room + 1;
}

}  // namespace

QStringList clippedTexts(const QWidget* window) {
    QStringList cut;
    // findChildren leaves out the window itself, so it is put in first.
    QList<const QWidget*> all{window};
    for (const QWidget* w : window->findChildren<QWidget*>()) all << w;
    for (const QWidget* w : all) {
        if (!w->isVisible() || w->width() <= 0) continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (!label->text().trimmed().isEmpty() && !labelFits(label)) cut << describe(w, label->text());
            continue;
        }
        // A button given less room than it asks for cuts its title (or draws it as "…").
        // One of a fixed size (an icon's close box) is as it was made.
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            if (button->minimumSize() != button->maximumSize() && button->sizeHint().width() > button->width() + 1)
                cut << describe(w, button->text().isEmpty() ? button->accessibleName() : button->text());
    }
    return cut;
}

QString offThePointersScreen(desktop::WindowId window, int slack) {
    const auto g = desktop::windowGeometry(window);
    if (!g) return QStringLiteral("no geometry");
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) return QStringLiteral("no screen under the pointer");
    const QRect frame(g->x, g->y, g->width, g->height);
    const QRect area = screen->availableGeometry();
    // With a slack of 40, a 400 wide window at x 500 on a 1280 wide area has its centre at 699
    // against 639; 60 off, it is reported.
    const QPoint off = frame.center() - area.center();
    if (area.contains(frame) && std::abs(off.x()) <= slack && std::abs(off.y()) <= slack) return {};
    return QStringLiteral("at %1,%2 %3×%4; the pointer's screen %5,%6 %7×%8")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}

QStringList hiddenRows(const QMenu* menu) {
    QStringList hidden;
    bool onScreen = false;
    // One screen must hold the whole menu, so a menu straddling two monitors counts as off screen.
    for (QScreen* s : QGuiApplication::screens()) onScreen = onScreen || s->geometry().contains(menu->geometry());
    if (!onScreen) hidden << QStringLiteral("the menu runs off its screen");
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator() && !menu->rect().contains(menu->actionGeometry(a))) hidden << a->text();
    return hidden;
}

QStringList rowsCutAcross(const QScrollArea* list) {
    QStringList cut;
    if (!list->widget()) return cut;
    const int room = list->viewport()->width();
    // Row positions are relative to the content widget. With a viewport 300 wide, a row at 0 may
    // be 301 wide (right edge 300), but 302 is reported.
    for (const QWidget* row : list->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (row->isVisible() && row->geometry().right() >= room + 1) cut << describe(row, row->accessibleName());
    return cut;
}

QImage asShown(const QWidget* window, double seconds) {
    QImage shot;
    const bool same = desktop::waitUntil(
        [&] {
            // Grabbed afresh on each try, because the widget may repaint while the event loop
            // spins.
            const QImage own = const_cast<QWidget*>(window)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            shot = desktop::screenshot(window->winId());
            if (shot.isNull() || own.size() != shot.size()) return false;
            qint64 opaque = 0, alike = 0;
            for (int y = 0; y < own.height(); ++y)
                for (int x = 0; x < own.width(); ++x) {
                    const QRgb a = own.pixel(x, y), b = shot.pixel(x, y);
                    // Where the window is not opaque, the screen mixes in what lies behind it.
                    if (qAlpha(a) < 255) continue;
                    ++opaque;
                    alike +=
                        std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <=
                        24;
                }
            // Of 10000 opaque pixels 9900 must match. Without the first test, a fully transparent
            // grab would pass as 0 >= 0.
            return opaque > 0 && alike * 100 >= opaque * 99;
        },
        seconds);
    return same ? shot : QImage();
}

void keep(const QImage& shot, const QString& name) {
    QDir().mkpath(QStringLiteral("screenshots"));
    shot.save(QStringLiteral("screenshots/%1.png").arg(name));
}

}  // namespace looks
