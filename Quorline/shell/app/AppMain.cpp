#include "shell/app/AppMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "core/Log.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/SessionBus.h"
#include "platform/process/InstanceChannel.h"
#include "platform/process/ProcessEnd.h"
#include "platform/process/QuitSignals.h"
#include "platform/queues/MainQueue.h"
#include "platform/x11/DisplayLoss.h"
#include "shell/app/AppDelegate.h"
#include "shell/app/SecondLaunch.h"

namespace AppMain {

namespace {

void printError(const QString& text) {
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

// The exit status once the running instance has answered; none when
// nothing listens and this launch goes on to be the instance.
std::optional<int> handedOver(InstanceChannel::Delivery delivery, const QByteArray& answer) {
    switch (delivery) {
    case InstanceChannel::Delivery::delivered:
        // The instance refused a value of the request: its line, and a failure.
        if (answer.isEmpty()) return 0;
        printError(QString::fromUtf8(answer));
        return 1;
    case InstanceChannel::Delivery::refused:
        printError(InstanceChannel::refusalText());
        Log::write(QStringLiteral("launch: the running instance refused the request (") +
                   QString::number(InstanceChannel::maxMessageBytes) + QStringLiteral(" bytes at most)"));
        return 1;
    case InstanceChannel::Delivery::absent: return std::nullopt;
    }
    return std::nullopt;
}

// A launch speed is stored for later readings, so only one the reader can
// play is taken; the rest is said here, on the terminal of the launch that was
// given it, and the launch fails. A voice waits for the engine's answer (the
// running instance checks it).
LaunchInput checked(LaunchInput input) {
    if (input.refusedSpeed)
        printError(QStringLiteral("Quorline: the speed %1 is not from 0.5 to 4; the saved speed stays.")
                       .arg(*input.refusedSpeed));
    if (input.stdinFault == LaunchInput::StdinFault::notUtf8)
        printError(QStringLiteral("Quorline: standard input is not UTF-8 text, so nothing is read."));
    else if (input.stdinFault == LaunchInput::StdinFault::blank)
        printError(QStringLiteral("Quorline: standard input held no text, so nothing is read."));
    return input;
}

}  // namespace

int run(int& argc, char** argv, const QStringList& arguments) {
    const LaunchInput input = checked(LaunchInput::read(arguments, &LaunchInput::standardInput));
    // Asked to read standard input and given nothing to read, or given a
    // speed it cannot take: said above, and no window opens instead.
    if (input.stdinFault != LaunchInput::StdinFault::none || input.refusedSpeed) return 1;
    const SecondLaunch request{arguments, input};
    const QString socket = SecondLaunch::socketPath();
    const QByteArray encoded = request.encode();
    // One instance per user: a later launch hands over what it was asked.
    QByteArray answer;
    if (!socket.isEmpty())
        if (const auto ended = handedOver(InstanceChannel::forward(socket, encoded, 5000, &answer), answer))
            return *ended;

    // The termination signals end the application in order. The audio
    // library would otherwise take them over for its own event queue.
    qputenv("SDL_NO_SIGNAL_HANDLERS", "1");
    QApplication app(argc, argv);
    // Before anything is queued that its first event-loop turn would take.
    SessionBus::readyQtsConnection();
    // After the toolkit's own: the display's loss, seen on any thread, ends
    // the process on the main thread.
    DisplayLoss::install();
    // exit, not quit: quitting asks every window to close, and the panel only hides.
    QuitSignals::install([] { QCoreApplication::exit(0); });
    // A tray application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    Appearance::follow();

    InstanceChannel channel(socket);
    switch (socket.isEmpty() ? InstanceChannel::Listen::failed : channel.listen()) {
    case InstanceChannel::Listen::listening: break;
    case InstanceChannel::Listen::taken: {
        // Another launch won the race for the socket: it is the instance,
        // and this launch never becomes a second one.
        const auto delivery = InstanceChannel::forward(socket, encoded, 5000, &answer);
        if (const auto ended = handedOver(delivery, answer)) return *ended;
        printError(QStringLiteral("Quorline is already running but did not answer."));
        Log::write(QStringLiteral("launch: the running instance did not take the request at ") + socket);
        return 1;
    }
    case InstanceChannel::Listen::failed:
        Log::write(QStringLiteral("launch: no second-launch socket at ") + socket);
        break;
    }

    const std::shared_ptr<AppDelegate> delegate = AppDelegate::make(input, arguments);
    channel.onMessage = [weak = std::weak_ptr<AppDelegate>(delegate)](const QByteArray& bytes) {
        const auto self = weak.lock();
        const auto forwarded = SecondLaunch::decode(bytes);
        if (self && forwarded) self->handleSecondLaunch(forwarded->input, forwarded->arguments);
    };
    channel.answer = [weak = std::weak_ptr<AppDelegate>(delegate)](const QByteArray& bytes) {
        const auto self = weak.lock();
        const auto forwarded = SecondLaunch::decode(bytes);
        return self && forwarded ? self->secondLaunchRefusal(forwarded->input).toUtf8() : QByteArray();
    };
    // The orderly end, once: when the event loop ends, or when the display
    // goes away, just before the window system library ends the process with
    // exit() from inside the loop. It runs there and not at exit: by then the
    // libraries' own exit-time clean-ups (the crypto library's among them,
    // which signs the engine's requests) may have run.
    static std::function<void()> orderlyEnd;
    orderlyEnd = [&channel, delegate] {
        channel.close();
        delegate->applicationWillTerminate();
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        if (orderlyEnd) std::exchange(orderlyEnd, nullptr)();
    });
    DisplayLoss::onLost([] {
        if (!orderlyEnd) return;
        Log::write(QStringLiteral("launch: the display went away; ending before the process does"));
        std::exchange(orderlyEnd, nullptr)();
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged,
                     [weak = std::weak_ptr<AppDelegate>(delegate)](Qt::ApplicationState state) {
                         if (auto self = weak.lock(); self && state == Qt::ApplicationActive)
                             self->applicationDidBecomeActive();
                     });
    MainQueue::async([delegate] { delegate->applicationDidFinishLaunching(); });
    const int status = app.exec();
    orderlyEnd = nullptr;
    ProcessEnd::settle(status);
    return status;
}

}  // namespace AppMain
