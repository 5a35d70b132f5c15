/*
 * Picks the first installed program from a fixed list of sound settings and starts it detached,
 * logging the outcome.
 */
#include "platform/desktop/DesktopSettings.h"

#include <QProcess>
#include <QStandardPaths>

#include "platform/files/PlatformLog.h"

namespace DesktopSettings {

std::optional<Program> soundSettings() {
    // The order is the preference: with both systemsettings and pavucontrol installed,
    // systemsettings is chosen.
    static const std::pair<const char*, QStringList> candidates[] = {
        {"gnome-control-center", {QStringLiteral("sound")}},
        {"systemsettings", {QStringLiteral("kcm_pulseaudio")}},
        {"systemsettings5", {QStringLiteral("kcm_pulseaudio")}},
        {"xfce4-mixer", {}},
        {"pavucontrol", {}},
    };
    for (const auto& [name, arguments] : candidates) {
        // Searched again on each call, so a program installed while this process runs is found the
        // next time.
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return Program{path, arguments};
    }
    return std::nullopt;
}

QString soundSettingsPackage() { return QStringLiteral("pavucontrol"); }

bool openSoundSettings() {
    const auto program = soundSettings();
    if (!program) {
        PlatformLog::write(QStringLiteral("sound settings: none of the desktop's sound settings programs is installed"));
        return false;
    }
    // True means only that the program was launched; how it ends later is not seen here.
    const bool started = QProcess::startDetached(program->path, program->arguments);
    PlatformLog::write(QStringLiteral("sound settings: ") + program->path +
                       (started ? QStringLiteral(" started") : QStringLiteral(" did not start")));
    return started;
}

}  // namespace DesktopSettings
