// The driver's commands: state, shot, click, key and hold-voice. Input is
// real (XTest) when the process may post it, else clicks fall back to the
// controls' own actions.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <thread>

#include "devtools/UIDriver.h"
#include "devtools/UIDriverWindows.h"
#include "platform/atspi/Accessibility.h"
#include "platform/audio/AudioFile.h"
#include "platform/x11/KeyEvent.h"
#include "platform/x11/SyntheticKeys.h"
#include "platform/x11/SyntheticPointer.h"
#include "widgets/ChoiceTile.h"

namespace {

constexpr std::uint16_t kEscape = 53;

void afterEvent() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

QString quoted(const QString& label) { return u'"' + label + u'"'; }

// A key down and up as the user's (unmarked), so the application's own
// listeners take it.
void typeKey(std::uint16_t keyCode, std::uint64_t flags) {
    KeyEvent down;
    down.type = KeyEvent::Type::keyDown;
    down.keyCode = keyCode;
    down.flags = flags;
    KeyEvent up = down;
    up.type = KeyEvent::Type::keyUp;
    SyntheticKeys::post({down});
    afterEvent();
    SyntheticKeys::post({up});
    afterEvent();
}

void postModifier(std::uint16_t keyCode, bool down) {
    KeyEvent e;
    e.type = down ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    e.keyCode = keyCode;
    SyntheticKeys::post({e});
}

// How long past its seconds a hold waits for its file to be fed: a take
// that never began ends the hold then.
constexpr double kFeedLimitSeconds = 120;

struct Hold {
    std::weak_ptr<bool> alive;  // the driver's
    QElapsedTimer held;
    double seconds = 0;
    bool wholeFile = true;
    std::function<bool()> fed;
    std::uint16_t keyCode = 0;
    std::function<void(const QString&)> done;
};

// Releases the voice key once the hold's time is up and, for a hold over
// the whole file, the file has been fed.
void endWhenDue(const std::shared_ptr<Hold>& hold) {
    QTimer::singleShot(50, [hold] {
        const auto alive = hold->alive.lock();
        if (!alive || !*alive) return;
        const double elapsed = double(hold->held.elapsed()) / 1000.0;
        const bool fed = !hold->wholeFile || hold->fed() || elapsed >= hold->seconds + kFeedLimitSeconds;
        if (elapsed < hold->seconds || !fed) return endWhenDue(hold);
        postModifier(hold->keyCode, false);
        hold->done(QStringLiteral("ok via=events"));
    });
}

}  // namespace

bool UIDriver::png(QWidget* window, const QString& path) {
    if (!window) return false;
    const QPixmap picture = window->grab();
    if (picture.isNull()) return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return picture.save(path, "PNG");
}

void UIDriver::run(const QStringList& words, std::function<void(const QString&)> done) {
    const QString& verb = words[0];
    const auto n = words.size();
    if (verb == QLatin1String("state")) return done(QStringLiteral("ok"));
    if (verb == QLatin1String("shot") && (n == 2 || n == 3)) return done(shot(words));
    if (verb == QLatin1String("click") && (n == 2 || n == 3)) return done(click(words));
    if (verb == QLatin1String("key") && n == 2) return done(key(words[1]));
    if (verb == QLatin1String("hold-voice") && n == 3) return holdVoice(words, std::move(done));
    done("error: unknown command " + words.join(u' '));
}

QString UIDriver::shot(const QStringList& words) {
    const QString name = words.size() > 2 ? words[2] : QStringLiteral("front");
    const auto window = UIDriverWindows::named(UIDriverWindows::onScreen(), name);
    if (!window) return "error: no " + name + " window on screen";
    if (breakage_ == "shot:" + QFileInfo(words[1]).completeBaseName())
        return "error: could not draw the " + name + " window (broken on purpose)";
    if (!png(window->widget, words[1])) return "error: could not draw the " + name + " window";
    return QStringLiteral("ok");
}

QString UIDriver::click(const QStringList& words) {
    const QString& label = words[1];
    bool counted = false;
    int count = words.size() > 2 ? words[2].toInt(&counted) : 1;
    if (!counted) count = 1;
    const auto windows = UIDriverWindows::onScreen();
    std::optional<UIDriverWindows::Control> target;
    QWidget* targetWindow = nullptr;
    for (const auto& w : windows) {
        if (w.name.isEmpty() || count < 1) continue;
        std::vector<UIDriverWindows::Control> matches;
        for (const auto& c : UIDriverWindows::controls(w.widget))
            if (c.label == label) matches.push_back(c);
        // Top to bottom; tree order among controls at the same height.
        std::stable_sort(matches.begin(), matches.end(), [&](const auto& a, const auto& b) {
            return a.view->mapTo(w.widget, QPoint(0, 0)).y() < b.view->mapTo(w.widget, QPoint(0, 0)).y();
        });
        if (static_cast<int>(matches.size()) >= count) {
            target = matches[static_cast<size_t>(count - 1)];
            targetWindow = w.widget;
            break;
        }
    }
    if (!target) {
        QStringList there;
        for (const auto& w : windows)
            for (const auto& c : UIDriverWindows::controls(w.widget)) there << c.label;
        return "error: no " + quoted(label) + " on screen (there: " + there.join(QStringLiteral(" | ")) + ")";
    }
    if (!target->enabled)
        return "error: " + quoted(label) + (qobject_cast<ChoiceTile*>(target->view) ? " is inactive" : " is disabled");
    if (!Accessibility::isProcessTrusted()) {
        UIDriverWindows::perform(*target);
        return QStringLiteral("ok via=action");
    }
    targetWindow->raise();
    targetWindow->activateWindow();
    QApplication::processEvents();
    const QPoint centre = target->view->mapToGlobal(target->view->rect().center());
    SyntheticPointer::move(centre);
    afterEvent();
    SyntheticPointer::leftButton(true);
    afterEvent();
    SyntheticPointer::leftButton(false);
    afterEvent();
    return QStringLiteral("ok via=events");
}

QString UIDriver::key(const QString& which) {
    std::uint16_t code = 0;
    std::uint64_t flags = 0;
    if (which == QLatin1String("read")) {
        const KeyCombo combo = readShortcut();
        code = combo.keyCode;
        flags = KeyCombo::flagsFromMods(combo.mods);
    } else if (which == QLatin1String("esc")) {
        code = kEscape;
    } else {
        return "error: no key " + which;
    }
    if (!Accessibility::isProcessTrusted()) return QStringLiteral("error: keystrokes need Accessibility");
    typeKey(code, flags);
    return QStringLiteral("ok via=events");
}

std::optional<double> UIDriver::holdSeconds(const QString& word) {
    bool ok = false;
    const double seconds = word.toDouble(&ok);
    // NaN fails both comparisons; a take longer than this is no test's.
    if (!ok || !(seconds > 0 && seconds <= maxHoldSeconds)) return std::nullopt;
    return seconds;
}

void UIDriver::holdVoice(const QStringList& words, std::function<void(const QString&)> done) {
    const auto held = holdSeconds(words[1]);
    if (!held) return done("error: bad seconds " + words[1]);
    const double seconds = *held;
    const QString& audio = words[2];
    if (!QFileInfo::exists(audio)) return done("error: no " + audio);
    if (!Accessibility::isProcessTrusted()) return done(QStringLiteral("error: hold-voice needs Accessibility"));
    useAudio(audio);
    const KeyCombo voice = voiceKey();
    if (!voice.isModifier()) {
        // The file must not stay handed over: the next real take would hear it.
        useAudio(std::nullopt);
        return done("error: the voice key " + voice.label + " is not a modifier");
    }
    // A hold that spans the whole file lasts until the file has been fed
    // whole too: a loaded machine starts the take late, and the time alone
    // would cut off its last words.
    const auto samples = AudioFile::readMono(audio, 16000);
    auto hold = std::make_shared<Hold>();
    hold->alive = alive_;
    hold->seconds = seconds;
    hold->wholeFile = samples && seconds >= double(samples->size()) / 16000.0;
    hold->fed = audioDelivered;
    hold->keyCode = voice.keyCode;
    hold->done = std::move(done);
    postModifier(voice.keyCode, voice.heldFlag() != 0);
    hold->held.start();
    endWhenDue(hold);
}
