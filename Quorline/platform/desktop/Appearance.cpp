/*
 * Resolves light or dark in layers: the nearest forced widget, then the forced application value,
 * then the desktop's answer, with palette lightness as the last resort. Application-wide changes
 * end in resolvedMayHaveChanged(), which compares against the last resolved value before it
 * repaints and posts. The state is plain globals without a lock, which is why everything stays on
 * the main thread.
 */
#include "platform/desktop/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

#include "platform/desktop/PortalColorScheme.h"
#include "platform/queues/NotificationCenter.h"

namespace {

const char* kWindowProperty = "quorlineAppearance";

std::optional<bool> forcedApplication;
// The desktop's preference as last read; read lazily once.
std::optional<std::optional<bool>> desktopCache;
std::optional<bool> lastResolved;
// The desktop's own palette lightness, kept once the application sets its own.
std::optional<bool> desktopPaletteDark;
bool settingPalette = false;

bool paletteIsDark() {
    // Once the application has set its own palette, the current one no longer speaks for the
    // desktop, so the remembered value answers.
    if (desktopPaletteDark) return *desktopPaletteDark;
    if (!qApp) return false;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5;
}

bool readDesktop() {
    // The outer optional says whether the source was asked, the inner one what it said. "No
    // opinion" is therefore kept too, and the source is not asked again until refresh().
    if (!desktopCache) desktopCache = Appearance::desktopPreference()();
    return desktopCache->value_or(paletteIsDark());
}

void repaintAll() {
    if (!qApp) return;
    for (QWidget* w : QApplication::allWidgets()) w->update();
}

void resolvedMayHaveChanged() {
    const bool now = Appearance::applicationIsDark();
    if (lastResolved && *lastResolved == now) return;
    // The first resolution has no earlier value to differ from, so it repaints without posting.
    const bool announce = lastResolved.has_value();
    lastResolved = now;
    repaintAll();
    if (announce) NotificationCenter::shared().post(Appearance::changed());
}

class PaletteFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The flag skips palette changes raised by setApplicationPalette() itself, which say
        // nothing about the desktop.
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !settingPalette)
            Appearance::refresh();
        return false;
    }
};

}  // namespace

namespace Appearance {

const QString& changed() {
    static const QString name = QStringLiteral("quorline.appearanceChanged");
    return name;
}

std::function<std::optional<bool>()>& desktopPreference() {
    static std::function<std::optional<bool>()> source = [] { return PortalColorScheme::read(); };
    return source;
}

bool desktopIsDark() { return readDesktop(); }

void setApplicationAppearance(std::optional<bool> dark) {
    forcedApplication = dark;
    resolvedMayHaveChanged();
}

std::optional<bool> applicationAppearance() { return forcedApplication; }

bool applicationIsDark() { return forcedApplication ? *forcedApplication : readDesktop(); }

void setWindowAppearance(QWidget* window, std::optional<bool> dark) {
    if (!window) return;
    // Setting an invalid QVariant removes the dynamic property, which windowAppearance() then
    // reads as none.
    window->setProperty(kWindowProperty, dark ? QVariant(*dark) : QVariant());
    window->update();
    for (QWidget* child : window->findChildren<QWidget*>()) child->update();
}

std::optional<bool> windowAppearance(const QWidget* window) {
    if (!window) return std::nullopt;
    const QVariant v = window->property(kWindowProperty);
    if (!v.isValid()) return std::nullopt;
    return v.toBool();
}

bool isDark(const QWidget* widget) {
    // The nearest forced ancestor wins, so a view rendered outside any window
    // can carry its own appearance too.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto forced = windowAppearance(w)) return *forced;
        // Checked after the window's own property, so that one counts, but a dialog does not
        // inherit what is forced on its parent window.
        if (w->isWindow()) break;
    }
    return applicationIsDark();
}

void setApplicationPalette(const QPalette& palette) {
    if (!qApp) return;
    // Must come before setPalette(); afterwards the lightness read would be the application's own.
    if (!desktopPaletteDark) desktopPaletteDark = paletteIsDark();
    settingPalette = true;
    QApplication::setPalette(palette);
    settingPalette = false;
}

void refresh() {
    desktopCache.reset();
    resolvedMayHaveChanged();
}

void follow() {
    static bool following = false;
    if (following || !qApp) return;
    following = true;
    // Records the starting value, so the first real change afterwards is posted and not taken for
    // the initial one.
    lastResolved = applicationIsDark();
    auto* filter = new PaletteFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
    PortalColorScheme::watch([] { refresh(); });
}

}  // namespace Appearance
