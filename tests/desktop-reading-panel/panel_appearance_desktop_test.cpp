// Light and dark on a real desktop: a forced dark appearance gives the panel
// and its pop-up list a dark ground with readable text (4.5:1, measured on
// the screen), and a change of the desktop's colour scheme announced by the
// settings portal is followed while the application runs. The portal here
// is a small one of the test's own on the bed's session bus.
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDir>
#include <QHash>
#include <QListWidget>
#include <QThread>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

#include "core/PrefsStore.h"
#include "desktop/Desktop.h"
#include "platform/desktop/Appearance.h"
#include "platform/queues/RunLoop.h"
#include "reading/panel/OverlayPanel.h"
#include "support/TestHome.h"
#include "widgets/ChoiceButton.h"
#include "widgets/PaperPalette.h"
#include "windows/settings/SettingsWindow.h"

namespace {

const auto* kHome = testhome::registerHome("quorline-panel-look-");

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::atomic<uint> scheme{2};  // 1 prefer dark, 2 prefer light
public slots:
    QDBusVariant Read(const QString&, const QString&) {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme.load()))));
    }
signals:
    void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);
};

double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The commonest colour of a picture (its ground) and the best contrast any
// of its pixels has against it (the core of its text).
struct Look {
    QColor ground;
    double textContrast = 1;
};
Look lookOf(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    Look look{QColor::fromRgb(ground), 1};
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() >= 4)
            look.textContrast = std::max(look.textContrast, contrast(look.ground, QColor::fromRgb(it.key())));
    return look;
}

QString shotPath(const QString& name) { return QDir::tempPath() + "/ql-panel-look-" + name + ".png"; }

// The speed list's pop-up window as the screen shows it.
QImage popupShot(OverlayPanel& panel, const QString& name) {
    desktop::clickOn(panel.speedPopup());
    EXPECT_TRUE(desktop::waitUntil([&] { return panel.speedPopup()->isOpen(); }, 5));
    RunLoop::spin(0.5);
    QImage shot;
    for (const auto& w : desktop::mappedWindowsOf(::getpid()))
        if (w.overrideRedirect && w.geometry.height > 60) {
            const QImage full = desktop::screenshot();
            shot = full.copy(w.geometry.x, w.geometry.y, w.geometry.width, w.geometry.height);
        }
    shot.save(shotPath(name));
    panel.speedPopup()->pick(5);
    desktop::waitUntil([&] { return !panel.speedPopup()->isOpen(); }, 5);
    return shot;
}

// The panel and its speed list on screen: dark grounds, text at 4.5:1 or better.
void expectDarkAndReadable(OverlayPanel& panel, desktop::WindowId window, const QString& name) {
    const QImage shown = desktop::screenshot(window);
    shown.save(shotPath(name + "-panel"));
    const Look look = lookOf(shown);
    EXPECT_LT(luminance(look.ground), 0.1) << name.toStdString() << ": the panel is not dark";
    EXPECT_GE(look.textContrast, 4.5) << name.toStdString() << ": the panel's text is not readable";
    const QImage listShot = popupShot(panel, name + "-popup");
    ASSERT_FALSE(listShot.isNull()) << "no pop-up list on screen";
    const Look list = lookOf(listShot);
    EXPECT_LT(luminance(list.ground), 0.1) << name.toStdString() << ": the pop-up list is not dark";
    EXPECT_GE(list.textContrast, 4.5) << name.toStdString() << ": the pop-up list's text is not readable";
}

}  // namespace

TEST(PanelAppearanceOnDesktop, ForcedDarkAndThePortalGiveReadableDarkWindows) {
    QThread portalThread;
    portalThread.start();
    auto* portal = new FakePortal;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    // It answers on a thread of its own: the application asks it with a blocking call.
    portal->moveToThread(&portalThread);
    Appearance::refresh();
    Appearance::follow();
    PaperPalette::followApplication();
    ASSERT_FALSE(Appearance::applicationIsDark()) << "the portal prefers light";

    OverlayPanel panel;
    panel.setContent(QStringLiteral("Some words to read in the panel, light or dark."));
    panel.setFrame({100, 150, 760, 300});
    panel.showOnActiveSpace(true, false);
    const auto window = desktop::waitForWindow("Reading", 10);
    ASSERT_TRUE(window.has_value());
    RunLoop::spin(0.5);
    const Look light = lookOf(desktop::screenshot(window));
    EXPECT_GT(luminance(light.ground), 0.5);

    // Forced dark, as the Settings choice does: the panel and its pop-up are dark and readable.
    Appearance::setApplicationAppearance(true);
    RunLoop::spin(0.5);
    expectDarkAndReadable(panel, *window, "forced-dark");

    // Following the desktop again, and the desktop turns dark through the portal.
    Appearance::setApplicationAppearance(std::nullopt);
    RunLoop::spin(0.3);
    EXPECT_FALSE(Appearance::applicationIsDark());
    portal->scheme = 1;
    QMetaObject::invokeMethod(portal, [portal] {
        emit portal->SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                    QDBusVariant(QVariant(1u)));
    });
    ASSERT_TRUE(desktop::waitUntil([] { return Appearance::applicationIsDark(); }, 5))
        << "the portal's change was not followed";
    RunLoop::spin(0.5);
    expectDarkAndReadable(panel, *window, "portal-dark");

    panel.hide();
    bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    portalThread.quit();
    portalThread.wait();
    delete portal;
}

TEST(PanelAppearanceOnDesktop, DarkSettingsAreReadableSidebarIncluded) {
    Appearance::follow();
    PaperPalette::followApplication();
    Appearance::setApplicationAppearance(true);
    SettingsWindow settings;
    settings.refresh(PrefsStore::load());
    settings.show();
    const auto window = desktop::waitForWindow(settings.windowTitle(), 10);
    ASSERT_TRUE(window.has_value());
    RunLoop::spin(0.5);
    const QImage shot = desktop::screenshot(window);
    shot.save(shotPath("dark-settings"));
    const Look whole = lookOf(shot);
    EXPECT_LT(luminance(whole.ground), 0.1) << "Settings is not dark";
    QListWidget* sidebar = settings.sidebarList();
    const QRect inWindow(sidebar->mapTo(&settings, QPoint(0, 0)), sidebar->size());
    // Each row of the sidebar, the chosen one included, reads at 4.5:1 or better.
    for (int row = 0; row < sidebar->count(); ++row) {
        if (sidebar->item(row)->text().isEmpty()) continue;
        const QRect r = sidebar->visualItemRect(sidebar->item(row)).translated(inWindow.topLeft());
        const Look look = lookOf(shot.copy(r));
        EXPECT_GE(look.textContrast, 4.5) << "sidebar row " << sidebar->item(row)->text().toStdString();
    }
    Appearance::setApplicationAppearance(std::nullopt);
}

#include "panel_appearance_desktop_test.moc"
