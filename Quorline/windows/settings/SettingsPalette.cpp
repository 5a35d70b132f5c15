/*
 * Holds the settings window's colours for light and dark and keeps them right when the appearance
 * changes. setRole() colours a label and records its role on the widget as a property; apply()
 * gives the window a whole new palette, then finds the widgets with a recorded role and works out
 * their colour again. A label coloured before it was put into a window is therefore corrected by
 * the next apply().
 */
#include "windows/settings/SettingsPalette.h"

#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/Paper.h"
#include "widgets/Symbols.h"

namespace SettingsPalette {

namespace {
// The property that setRole() writes and apply() reads; both must use the same name, or labels
// would keep the colours of the previous appearance.
const char* kRole = "quorlineTextRole";
// The window's own text colour (also its text fields' and buttons').
QColor primaryLabel(bool dark) { return dark ? QColor(235, 235, 235) : QColor(28, 28, 30); }
}

QColor controlBackground(bool dark) { return dark ? QColor(40, 40, 40) : QColor(255, 255, 255); }
QColor accent() { return QColor(0, 122, 255); }
QColor systemRed(bool dark) { return dark ? QColor(255, 69, 58) : QColor(255, 59, 48); }
QColor systemOrange(bool dark) { return dark ? QColor(255, 159, 10) : QColor(200, 110, 0); }
QColor systemGreen(bool dark) { return dark ? QColor(48, 209, 88) : QColor(30, 150, 60); }

QIcon symbolIcon(const QString& name, double pointSize, bool dark) {
    // A name the icon set lacks gets a blank of the same size, so titles line up.
    if (!Symbols::has(name)) {
        // Pixels for a device ratio of 2: a size of 13 gives a 26 pixel square that takes up 13
        // units. The fraction is dropped before doubling, so 13.5 also gives 26.
        const int side = int(pointSize) * 2;
        QPixmap blank{QSize{side, side}};
        blank.setDevicePixelRatio(2);
        blank.fill(Qt::transparent);
        return QIcon(blank);
    }
    return Symbols::icon(name, pointSize, Symbols::Weight::regular, dark ? QColor(235, 235, 235) : QColor(40, 40, 40));
}

namespace {
// The numbers are the integer values of TextRole as setRole() stores them, so a change to the
// order of that enum has to be made here as well. Any other number gets the primary text colour.
QColor roleColor(int role, bool dark, const QPalette& base) {
    switch (role) {
    case 1: return Paper::resolve(SystemColors::secondaryLabel(), dark);
    case 2: return Paper::resolve(SystemColors::tertiaryLabel(), dark);
    case 3: return systemRed(dark);
    case 4: return systemOrange(dark);
    case 5: return systemGreen(dark);
    default:
        // A label not yet in a window has the application's palette, not
        // the window's: give it the window's text colour of that appearance.
        (void)base;
        return primaryLabel(dark);
    }
}
}  // namespace

// Starts from the palette of the window the label is in and replaces only the text colour, so the
// other colours match their surroundings. A label without a parent is its own window, so its own
// palette is the starting point.
void setRole(QWidget* label, TextRole role) {
    label->setProperty(kRole, int(role));
    QWidget* top = label->window();
    QPalette p = top ? top->palette() : label->palette();
    p.setColor(QPalette::WindowText, roleColor(int(role), Appearance::isDark(label), p));
    label->setPalette(p);
}

// Builds the palette from scratch for the given appearance, so no colour set for the other one
// carries over.
void apply(QWidget* window, bool dark) {
    QPalette p;
    if (dark) {
        p.setColor(QPalette::Window, QColor(36, 36, 36));
        p.setColor(QPalette::WindowText, primaryLabel(true));
        p.setColor(QPalette::Base, QColor(30, 30, 30));
        p.setColor(QPalette::AlternateBase, QColor(44, 44, 46));
        p.setColor(QPalette::Text, QColor(235, 235, 235));
        p.setColor(QPalette::Button, QColor(64, 64, 66));
        p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
        p.setColor(QPalette::Mid, QColor(80, 80, 80));
        p.setColor(QPalette::Light, QColor(90, 90, 90));
        p.setColor(QPalette::Dark, QColor(20, 20, 20));
        p.setColor(QPalette::ToolTipBase, QColor(50, 50, 50));
        p.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    } else {
        p.setColor(QPalette::Window, QColor(246, 246, 246));
        p.setColor(QPalette::WindowText, primaryLabel(false));
        p.setColor(QPalette::Base, QColor(255, 255, 255));
        p.setColor(QPalette::AlternateBase, QColor(236, 236, 238));
        p.setColor(QPalette::Text, QColor(28, 28, 30));
        p.setColor(QPalette::Button, QColor(252, 252, 252));
        p.setColor(QPalette::ButtonText, QColor(28, 28, 30));
        p.setColor(QPalette::Mid, QColor(200, 200, 200));
        p.setColor(QPalette::Light, QColor(255, 255, 255));
        p.setColor(QPalette::Dark, QColor(160, 160, 160));
        p.setColor(QPalette::ToolTipBase, QColor(255, 255, 240));
        p.setColor(QPalette::ToolTipText, QColor(28, 28, 30));
    }
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    const QColor secondary = Paper::resolve(SystemColors::secondaryLabel(), dark);
    const QColor tertiary = Paper::resolve(SystemColors::tertiaryLabel(), dark);
    p.setColor(QPalette::PlaceholderText, secondary);
    // These must follow the general settings above: setColor() without a group writes all groups,
    // so a later general call would overwrite the disabled colours.
    p.setColor(QPalette::Disabled, QPalette::WindowText, tertiary);
    p.setColor(QPalette::Disabled, QPalette::Text, tertiary);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, tertiary);
    window->setPalette(p);
    // Widgets with their own palette (secondary text, status colours) keep
    // their role and take this appearance's value of it.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // A label given the primary role explicitly follows too.
        const QVariant role = w->property(kRole);
        // Widgets without a role are skipped; they take their colours from the window's palette
        // set above.
        if (!role.isValid()) continue;
        // The whole new palette is copied and only the text colour differs, so the widget's other
        // colours also move to the new appearance.
        QPalette own = p;
        own.setColor(QPalette::WindowText, roleColor(role.toInt(), dark, p));
        w->setPalette(own);
    }
    window->update();
}

}  // namespace SettingsPalette
