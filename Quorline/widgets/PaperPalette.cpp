/*
 * Builds a complete light or dark QPalette and keeps widgets on it as the appearance changes. The
 * one-argument apply marks a widget with a dynamic property and sets its palette at once;
 * followApplication installs one observer that refreshes the application palette and then each
 * marked widget. Until that observer exists, a marked widget keeps the palette it was given. The
 * two-argument apply leaves no mark of its own.
 */
#include "widgets/PaperPalette.h"

#include <QApplication>
#include <QPalette>
#include <memory>
#include <QWidget>

#include "platform/desktop/Appearance.h"
#include "platform/queues/NotificationCenter.h"
#include "widgets/Paper.h"

namespace PaperPalette {

namespace {
// Set on widgets whose palette follows their appearance.
const char* const kFollows = "quorline.paperPaletteFollows";
}

void apply(QWidget* widget, bool dark) {
    if (!widget) return;
    widget->setPalette(palette(dark));
}

QPalette palette(bool dark) {
    // Starting from the application's palette keeps its values for the roles not set below. qApp
    // is null until the application object exists, hence the fallback.
    QPalette p = qApp ? QApplication::palette() : QPalette();
    const QColor text = dark ? QColor(236, 238, 230) : QColor(20, 22, 10);
    const QColor base = dark ? QColor(34, 37, 33) : QColor(255, 255, 255);
    const QColor button = dark ? QColor(46, 50, 44) : QColor(236, 238, 230);
    const QColor window = Paper::resolve(Paper::background(), dark);
    // Disabled is left out here because its grounds are copied from Active further down, which
    // therefore has to be filled first.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, button);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::PlaceholderText, dark ? QColor(150, 155, 140) : QColor(130, 135, 120));
        p.setColor(group, QPalette::Light, dark ? QColor(70, 75, 66) : QColor(255, 255, 255));
        p.setColor(group, QPalette::Mid, dark ? QColor(60, 64, 57) : QColor(200, 203, 192));
        p.setColor(group, QPalette::Dark, dark ? QColor(20, 22, 20) : QColor(160, 163, 152));
    }
    // A disabled control keeps the grounds of its appearance (a dark window's
    // disabled pop-up is not drawn light); only its ink fades.
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button, QPalette::Light,
                      QPalette::Mid, QPalette::Dark})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    p.setColor(QPalette::Disabled, QPalette::Text, dark ? QColor(110, 114, 104) : QColor(160, 163, 152));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dark ? QColor(110, 114, 104) : QColor(160, 163, 152));
    // Tooltips, selections and links look the same in all three groups, so a disabled control does
    // not change them.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Highlight, dark ? QColor(70, 110, 160) : QColor(48, 140, 198));
        p.setColor(group, QPalette::HighlightedText, QColor(255, 255, 255));
        p.setColor(group, QPalette::BrightText, dark ? QColor(255, 255, 255) : QColor(0, 0, 0));
        p.setColor(group, QPalette::Link, dark ? QColor(120, 170, 255) : QColor(20, 90, 200));
    }
    return p;
}

void followApplication() {
    // Keeps the observer registered and also records that the setup was done. A call made before
    // the application object exists does nothing, so a later call can still succeed.
    static std::shared_ptr<void> observer;
    if (observer || !qApp) return;
    Appearance::setApplicationPalette(palette(Appearance::applicationIsDark()));
    observer = NotificationCenter::shared().addObserver(Appearance::changed(), [](const Notification&) {
        // Comes before the loop because palette() builds on the application's palette, and the
        // widgets should build on the new one.
        Appearance::setApplicationPalette(palette(Appearance::applicationIsDark()));
        // Widgets given a palette of their own take the new one too.
        for (QWidget* w : QApplication::allWidgets())
            if (w->property(kFollows).toBool()) apply(w, Appearance::isDark(w));
    });
}

void apply(QWidget* widget) {
    if (!widget) return;
    // Nothing here clears the mark, so a fixed choice made later with apply(widget, dark) lasts
    // only until the next appearance change the observer hears of.
    widget->setProperty(kFollows, true);
    apply(widget, Appearance::isDark(widget));
}

}  // namespace PaperPalette
