// Process entry: a developer mode when the arguments name one, else the
// application. The modes and the interface driver of development builds
// register themselves from devtools/.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "core/Constants.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/SessionBus.h"
#include "platform/process/ProcessEnd.h"
#include "shell/app/AppMain.h"
#include "shell/app/CommandLine.h"
#include "shell/app/DevModes.h"
#include "shell/app/DriverHooks.h"
#include "synthesis/VoiceFacts.h"

static QStringList argumentList(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
    return list;
}

int main(int argc, char** argv) {
    ProcessEnd::keepCryptoThroughExit();
    SessionBus::surviveItsLoss();
    const QStringList arguments = argumentList(argc, argv);
    // The settings store asks the voice subsystem about voices; nothing is
    // read until it does.
    VoiceFacts::install();
    if (auto choice = DevModes::choose(arguments, kIsReleaseVariant())) {
        DevModes::prepare(*choice);
        // Modes build windows offscreen when there is no display to show them on.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication app(argc, argv);
        // Windows follow the desktop's light or dark setting from the start.
        Appearance::follow();
        const int status = DevModes::run(*choice, arguments);
        // Components may still be working on their own threads (a voice
        // discovery, an engine request) when a mode is done; the process ends
        // here, so that no static destruction runs underneath them (clean-ups
        // that must run register with at_quick_exit).
        std::fflush(nullptr);
        std::quick_exit(status);
    }
    // Usage and version are answered before anything starts; a switch
    // nobody reads is named on the terminal and passed over.
    const int answered = CommandLine::answer(CommandLine::read(arguments, &DevModes::isModeFlag));
    if (answered >= 0) return answered;
    return AppMain::run(argc, argv, arguments);
}
