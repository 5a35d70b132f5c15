// --tap-stall-test: the application's key taps never make typing wait for
// the main thread, and the read shortcut and the voice key that arrive while
// the main thread is blocked are still handled once it is free. A window of
// the mode's own stands for the application being typed into: probe keys
// the taps let through reach it, the read shortcut they swallow does not.
// The probes are told apart by their keys (F18, F19, F20) alone.
#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/KeyCombo.h"
#include "devtools/ModeOutput.h"
#include "dictation/HotkeyMonitor.h"
#include "platform/atspi/Accessibility.h"
#include "platform/files/AtomicFile.h"
#include "platform/queues/GlobalQueue.h"
#include "platform/queues/RunLoop.h"
#include "platform/x11/KeyEvent.h"
#include "platform/x11/KeyObserver.h"
#include "platform/x11/SyntheticKeys.h"
#include "reading/Hotkey.h"
#include "shell/app/DevModes.h"

namespace {

constexpr std::uint16_t probeKey = 79, readKey = 80, voiceKey = 90;  // F18, F19, F20
constexpr std::uint64_t allFour = EventFlags::command | EventFlags::alternate | EventFlags::shift | EventFlags::control;

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

void postKey(std::uint16_t keyCode, bool down, std::uint64_t flags = 0) {
    KeyEvent e;
    e.type = down ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    e.keyCode = keyCode;
    e.flags = flags;
    SyntheticKeys::post({e});
}

}  // namespace

QL_DEV_MODE(tapStallTest, "--tap-stall-test") {
    const auto out = ModeOutput::optionValue(arguments, QStringLiteral("--out"));
    QStringList report;
    auto say = [&](const QString& text) {
        ModeOutput::line(text);
        report << text;
    };
    auto finish = [&](bool pass) {
        say(pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
        if (out) AtomicFile::write(*out, report.join('\n').toUtf8());
        return pass ? 0 : 1;
    };
    if (!Accessibility::isProcessTrusted()) {
        say(QStringLiteral("The accessibility bus is off"));
        return finish(false);
    }

    // Keyboards without F18 to F20 get spare keys for them, before any tap
    // reads the keyboard's mapping.
    SyntheticKeys::provideKeys({probeKey, readKey, voiceKey});
    std::atomic<int> fired{0}, presses{0}, releases{0};
    Hotkey hotkey;
    hotkey.setCombo(KeyCombo{
        readKey,
        KeyCombo::Mods::command() | KeyCombo::Mods::option() | KeyCombo::Mods::shift() | KeyCombo::Mods::control(),
        QStringLiteral("Ctrl+Alt+Shift+Super+F19")});
    hotkey.onFire = [&] { ++fired; };
    HotkeyMonitor monitor;
    monitor.key = [] { return KeyCombo{voiceKey, {}, QStringLiteral("F20")}; };
    monitor.onPress = [&] { ++presses; };
    monitor.onRelease = [&] { ++releases; };
    const bool grabbed = hotkey.install(), listening = monitor.start();
    if (!grabbed || !listening) {
        ModeOutput::errorLine(QStringLiteral("read shortcut grab: %1, voice-key listener: %2")
                                  .arg(grabbed ? "installed" : "refused", listening ? "installed" : "refused"));
        say(QStringLiteral("could not install the app's taps"));
        return finish(false);
    }
    const auto observer = KeyObserver::start();
    if (!observer) {
        say(QStringLiteral("could not install the observing tap"));
        return finish(false);
    }

    postKey(probeKey, true);
    postKey(probeKey, false);
    RunLoop::spin(0.5);
    if (observer->arrivals(probeKey).size() != 1) {
        say(QStringLiteral("a test key never reached the observer"));
        return finish(false);
    }

    auto probePosted = std::make_shared<std::atomic<qint64>>(0);
    GlobalQueue::async([probePosted] {
        sleepFor(0.3);
        probePosted->store(QDateTime::currentMSecsSinceEpoch());
        postKey(probeKey, true);
        postKey(probeKey, false);
        sleepFor(0.3);
        postKey(readKey, true, allFour);
        postKey(readKey, false, allFour);
        sleepFor(0.3);
        postKey(voiceKey, true);
        sleepFor(0.3);
        postKey(voiceKey, false);
    });
    sleepFor(3.0);  // the main thread is blocked, its run loop not served
    RunLoop::spin(1.0);

    bool pass = true;
    const auto probes = observer->arrivals(probeKey);
    if (probes.size() != 2) {
        say(QStringLiteral("a key typed during the stall never arrived"));
        pass = false;
    } else {
        const double after = (probes[1].toMSecsSinceEpoch() - probePosted->load()) / 1000.0;
        say(QString::asprintf("a key typed during the stall arrived after %.3fs", after));
        if (after > 0.25) {
            say(QStringLiteral("  — typing waited on the main thread"));
            pass = false;
        }
    }
    const bool swallowed = observer->arrivals(readKey).empty();
    say(QStringLiteral("read shortcut during the stall: ") +
        (swallowed ? QStringLiteral("swallowed") : QStringLiteral("reached the app")) +
        QStringLiteral(", fired %1 time(s) after it").arg(fired.load()));
    pass = pass && swallowed && fired == 1;
    say(QStringLiteral("voice key during the stall: %1 press, %2 release").arg(presses.load()).arg(releases.load()));
    pass = pass && presses == 1 && releases == 1;
    if (!hotkey.isActive() || !monitor.isActive()) {
        say(QStringLiteral("a tap was left disabled"));
        pass = false;
    }
    return finish(pass);
}
