#include "shell/app/AppMain.h"

#include <QApplication>
#include <QGuiApplication>

#include "core/Log.h"
#include "platform/Appearance.h"
#include "platform/InstanceChannel.h"
#include "platform/MainQueue.h"
#include "platform/ProcessEnd.h"
#include "platform/QuitSignals.h"
#include "shell/app/AppDelegate.h"
#include "shell/app/SecondLaunch.h"

namespace AppMain {

int run(int& argc, char** argv, const QStringList& arguments) {
    const LaunchInput input = LaunchInput::read(arguments, &LaunchInput::standardInput);
    const SecondLaunch request{arguments, input};
    const QString socket = SecondLaunch::socketPath();
    // One instance per user: a later launch hands over what it was asked.
    if (!socket.isEmpty() && InstanceChannel::forward(socket, request.encode())) return 0;

    // The termination signals end the application in order. The audio
    // library would otherwise take them over for its own event queue.
    qputenv("SDL_NO_SIGNAL_HANDLERS", "1");
    QApplication app(argc, argv);
    // exit, not quit: quitting asks every window to close, and the panel only hides.
    QuitSignals::install([] { QCoreApplication::exit(0); });
    // A tray application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    Appearance::follow();

    InstanceChannel channel(socket);
    if (!socket.isEmpty() && !channel.listen()) {
        // Another launch won the race for the socket: it is the instance.
        if (InstanceChannel::forward(socket, request.encode())) return 0;
        Log::write(QStringLiteral("launch: no second-launch socket at ") + socket);
    }

    const std::shared_ptr<AppDelegate> delegate = AppDelegate::make(input, arguments);
    channel.onMessage = [weak = std::weak_ptr<AppDelegate>(delegate)](const QByteArray& bytes) {
        const auto self = weak.lock();
        const auto forwarded = SecondLaunch::decode(bytes);
        if (self && forwarded) self->handleSecondLaunch(forwarded->input, forwarded->arguments);
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        channel.close();
        delegate->applicationWillTerminate();
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged,
                     [weak = std::weak_ptr<AppDelegate>(delegate)](Qt::ApplicationState state) {
                         if (auto self = weak.lock(); self && state == Qt::ApplicationActive)
                             self->applicationDidBecomeActive();
                     });
    MainQueue::async([delegate] { delegate->applicationDidFinishLaunching(); });
    const int status = app.exec();
    ProcessEnd::settle(status);
    return status;
}

}  // namespace AppMain
