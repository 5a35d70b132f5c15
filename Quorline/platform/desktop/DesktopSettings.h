#pragma once
// The desktop's own settings programs, found on the PATH: GNOME's, KDE's,
// Xfce's or PulseAudio's sound settings, whichever this desktop has. Main
// thread.
#include <QString>
#include <QStringList>
#include <optional>

namespace DesktopSettings {

struct Program {
    QString path;
    QStringList arguments;
};

// The first sound-settings program found: gnome-control-center sound, KDE's
// system settings at its audio page, xfce4-mixer, then pavucontrol; none when
// the desktop has none of them.
std::optional<Program> soundSettings();
// The package that brings one when there is none ("pavucontrol").
QString soundSettingsPackage();
// Starts the sound settings apart from this process; false when there are
// none or the program did not start.
bool openSoundSettings();

}  // namespace DesktopSettings
