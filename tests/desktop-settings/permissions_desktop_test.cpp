// The Permissions pane's rows on a desktop without a microphone and without
// the assistive technologies switched on, wired as the application wires
// them: the Microphone row says no microphone was found and its button
// starts the desktop's sound settings (a stand-in gnome-control-center on
// the PATH), or names what to install when there are none; the
// Accessibility row's button turns the assistive-technology switch on.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/L10n.h"
#include "desktop/Desktop.h"
#include "platform/desktop/DesktopSettings.h"
#include "platform/queues/RunLoop.h"
#include "shell/AccessibilityHelper.h"
#include "windows/settings/SettingsWindow.h"

namespace {

// org.a11y.Status IsEnabled as the session bus answers it, or none.
std::optional<bool> assistiveTechnologiesOn() {
    // A fresh gdbus process asks the bus on each call, so a caller can poll this and see the
    // switch change.
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                 "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled"});
    // A program that fails to start, runs past ten seconds or exits with an error gives no value,
    // which keeps "no answer" apart from "off".
    if (!gdbus.waitForFinished(10000) || gdbus.exitCode() != 0) return std::nullopt;
    // gdbus prints the property as text, such as (<true>,), so looking for the word is enough.
    // Output with neither word also counts as no answer.
    const QString out = QString::fromUtf8(gdbus.readAllStandardOutput());
    if (out.contains("true")) return true;
    if (out.contains("false")) return false;
    return std::nullopt;
}

// Blocks until gdbus exits. Only exit code 0 is success; a program that could not start or crashed
// returns a negative number. The angle brackets in <false> make the value a variant, the type
// Properties.Set takes.
bool switchOff() {
    return QProcess::execute(
               QStringLiteral("gdbus"),
               {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<false>"}) == 0;
}

// The Settings window with its service callbacks replaced, opened on the Permissions pane. The
// callbacks are set before refresh, select and show, so the rows are filled from these answers.
struct PermissionsWindow {
    SettingsWindow window;
    PermissionsWindow() {
        // A fixed answer: the Accessibility row reads Off whatever the bus says, so the test of
        // its button asks the bus itself whether the click worked.
        window.services.accessibilityTrusted = [] { return false; };
        window.services.microphone = [] { return MicrophoneAccess::Status::Restricted; };  // no input device
        window.services.openAccessibilitySettings = [] { AccessibilityHelper::shared().show(false); };
        window.services.openMicrophoneSettings = [] { DesktopSettings::openSoundSettings(); };
        window.refresh(Prefs());
        window.select(QStringLiteral("Permissions"));
        window.show();
    }
    // Gives null when no child has both this object name and this type, so callers assert the
    // pointer before using it.
    template <typename T>
    T* find(const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
};

}  // namespace

TEST(PermissionsOnDesktop, TheMicrophoneRowWithoutADeviceOpensTheSoundSettings) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString record = bin.path() + "/opened";
    QFile script(bin.path() + "/gnome-control-center");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(record).toUtf8());
    script.close();
    // A file created by QFile is not executable, and a PATH search passes over files without the
    // execute bit.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + path);

    PermissionsWindow w;
    ASSERT_TRUE(desktop::waitForWindow(w.window.windowTitle()));
    auto* status = w.find<QLabel>("settings-mic-status");
    auto* button = w.find<QPushButton>("settings-mic-open");
    ASSERT_TRUE(status && button);
    EXPECT_EQ(status->text(), QStringLiteral("No microphone found"));
    EXPECT_EQ(status->toolTip(), QStringLiteral("Connect a microphone, or choose one in the sound settings"));
    ASSERT_TRUE(desktop::waitUntil([&] { return button->isVisible(); }));
    EXPECT_EQ(button->text(), QStringLiteral("Open Sound Settings…"));
    QDir().mkpath(QStringLiteral("screenshots"));
    desktop::screenshot(desktop::waitForWindow(w.window.windowTitle())).save("screenshots/permissions-no-mic.png");
    desktop::clickOn(button);
    // The settings program runs as a process of its own, so the record appears some time after the
    // click.
    EXPECT_TRUE(desktop::waitUntil([&] { return QFile::exists(record); })) << "the sound settings did not start";
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    // echo ends its line with a newline, which trimmed() removes; one argument, sound, must
    // remain.
    EXPECT_EQ(opened.readAll().trimmed(), QByteArray("sound"));

    // With no sound settings program at all, the row names what to install.
    qputenv("PATH", QByteArray("/nonexistent"));
    // The row looks at the PATH again on a refresh, and the label and button found earlier are
    // still the ones it shows.
    w.window.refresh(Prefs());
    EXPECT_EQ(status->toolTip(), QStringLiteral("Connect a microphone. To choose one, install pavucontrol"));
    EXPECT_FALSE(button->isVisible());
    // The environment belongs to the whole process, so later tests need the old PATH back.
    qputenv("PATH", path);
}

TEST(PermissionsOnDesktop, TheAccessibilityButtonTurnsTheAssistiveTechnologiesOn) {
    ASSERT_TRUE(switchOff()) << "the bed's accessibility service did not answer";
    // Starting from a confirmed false means that a true seen later is a change. A bus that gives
    // no answer fails here too, since an empty optional is not equal to false.
    ASSERT_EQ(assistiveTechnologiesOn(), std::optional<bool>(false));
    PermissionsWindow w;
    ASSERT_TRUE(desktop::waitForWindow(w.window.windowTitle()));
    auto* status = w.find<QLabel>("settings-ax-status");
    auto* button = w.find<QPushButton>("settings-ax-open");
    ASSERT_TRUE(status && button);
    EXPECT_EQ(status->text(), QStringLiteral("Off"));
    ASSERT_TRUE(desktop::waitUntil([&] { return button->isVisible(); }));
    EXPECT_EQ(button->text(), QStringLiteral("Turn On Accessibility"));
    desktop::clickOn(button);
    EXPECT_TRUE(desktop::waitUntil([] { return assistiveTechnologiesOn() == std::optional<bool>(true); }))
        << "the switch is still off";
    // The helper is shared by the whole process and would outlive this window.
    AccessibilityHelper::shared().dismiss();
}

// In Japanese the short statuses (the bus on, a microphone found) stay on
// one line beside their rows; nothing says a permission was granted.
TEST(PermissionsOnDesktop, TheStatusesInJapaneseKeepToOneLine) {
    // The language is set for the whole process, before the window builds its texts. The inner
    // block destroys the window before English is put back for later tests.
    L10n::use(AppLanguage::japanese);
    {
        SettingsWindow window;
        window.services.accessibilityTrusted = [] { return true; };
        window.services.microphone = [] { return MicrophoneAccess::Status::Authorized; };
        window.refresh(Prefs());
        window.select(QStringLiteral("Permissions"));
        window.show();
        ASSERT_TRUE(desktop::waitForWindow(window.windowTitle()));
        for (const auto& [name, said] :
             {std::pair{"settings-ax-status", "オン"}, std::pair{"settings-mic-status", "検出済み"}}) {
            auto* status = window.findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_TRUE(status) << name;
            EXPECT_EQ(status->text(), QString::fromUtf8(said));
            ASSERT_TRUE(desktop::waitUntil([&] { return status->isVisible() && status->height() > 0; }, 5));
            // With a line spacing of 20, a one-line label stays under 40 while two lines reach it.
            // The width check below it catches text that is cut off instead of wrapped.
            EXPECT_LT(status->height(), 2 * status->fontMetrics().lineSpacing()) << name << " wraps";
            EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text())) << name;
        }
        QDir().mkpath("screenshots");
        RunLoop::spin(0.3);
        desktop::screenshot(window.winId()).save("screenshots/permissions-ja.png");
    }
    L10n::use(AppLanguage::english);
}
