// The driver's life: the checked folder, polling for the next command file,
// and the reply. The commands themselves are in UIDriverCommands.cpp.
#include "devtools/UIDriver.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Constants.h"
#include "core/Log.h"
#include "devtools/UIDriverWindows.h"
#include "shell/app/DriverHooks.h"
#include "windows/welcome/WelcomeWindow.h"

namespace {

constexpr int kPollMs = 100;
// The reply waits this long after a command finishes, so the windows have had time to react before
// their state is read.
constexpr int kReplyDelayMs = 200;

// The pointer lives on the heap and is not deleted at exit, so the driver and its timer are not
// torn down during static destruction, when Qt's own objects may already be gone.
std::unique_ptr<UIDriver>& shared() {
    static auto* driver = new std::unique_ptr<UIDriver>();
    return *driver;
}

// Creates the folder (0700, parents as needed) and says why it cannot be
// used, or nothing when it is the user's own and only the user may write it.
QString refusal(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    // The folder itself: a symbolic link could lead the commands anywhere.
    if (lstat(path.constData(), &st) != 0) {
        // Only the parents are made by mkpath; the last folder goes through mkdir so that it gets
        // mode 0700 from the start. EEXIST is accepted because another process may have created it
        // since the first lstat, and the second lstat then fetches what the checks below judge.
        QDir().mkpath(QFileInfo(dir).absolutePath());
        if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return QStringLiteral("cannot be created");
        if (lstat(path.constData(), &st) != 0) return QStringLiteral("cannot be read");
    }
    if (S_ISLNK(st.st_mode)) return QStringLiteral("is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("is not a folder");
    if (st.st_uid != geteuid()) return QStringLiteral("belongs to another user");
    // Group or other write permission is enough to refuse: 0755 passes, 0775 and 0757 do not.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("may be written by others");
    return {};
}

}  // namespace

UIDriver* UIDriver::startIfAsked() {
    if (kIsReleaseVariant()) return nullptr;
    const QString dir = qEnvironmentVariable("QUORLINE_UI_DRIVER");
    if (dir.isEmpty()) return nullptr;
    shared() = start(dir, qEnvironmentVariable("QUORLINE_UI_DRIVER_BREAK"));
    return shared().get();
}

// Development builds start the driver once launching has finished.
static const bool driverInstalled = (DriverHooks::setStarter(&UIDriver::attach), true);

// The driver's timer is already running when the hooks are assigned, but it can fire only from the
// event loop, so no command sees the default hooks.
void UIDriver::attach(const DriverHooks& hooks) {
    UIDriver* driver = startIfAsked();
    if (!driver) return;
    driver->appState = hooks.appState;
    driver->useAudio = hooks.useAudio;
    driver->audioDelivered = hooks.audioDelivered;
    driver->readShortcut = hooks.readShortcut;
    driver->voiceKey = hooks.voiceKey;
}

std::unique_ptr<UIDriver> UIDriver::start(const QString& dir, const QString& breakage) {
    if (const QString why = refusal(dir); !why.isEmpty()) {
        Log::write("ui driver: not listening in " + dir + ": the folder " + why);
        return nullptr;
    }
    std::unique_ptr<UIDriver> driver(new UIDriver(dir, breakage));
    Log::write("ui driver: listening in " + dir +
               (breakage.isEmpty() ? QString() : ", broken on purpose: " + breakage));
    return driver;
}

UIDriver::UIDriver(QString dir, QString breakage) : dir_(std::move(dir)), breakage_(std::move(breakage)) {
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(kPollMs);
    // Capturing the bare pointer is sound here because the driver owns the timer, and the
    // connection ends with it.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { poll(); });
    timer_->start();
}

// Replies and command results still pending hold a weak reference to this flag and test it before
// they touch the driver.
UIDriver::~UIDriver() { *alive_ = false; }

QString UIDriver::name(MicrophoneAccess::Status status) { return DriverHooks::statusName(status); }

// Called from each poll until the button has been found, since the terms window may appear long
// after the driver starts.
void UIDriver::breakAgree() {
    for (const auto& window : UIDriverWindows::onScreen()) {
        if (window.name != QLatin1String("terms")) continue;
        for (const auto& control : UIDriverWindows::controls(window.widget)) {
            auto* button = qobject_cast<QAbstractButton*>(control.view);
            if (!button || control.label != QLatin1String("Agree")) continue;
            // Still shown and enabled; clicking it does nothing.
            QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
            agreeBroken_ = true;
        }
    }
}

// Empty words are kept: "click", a tab, "Agree" and a line break give two words, and an empty file
// gives one empty word, so run() can always read words[0].
std::optional<QStringList> UIDriver::parseCommand(const QByteArray& bytes) {
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    if (decode.hasError()) return std::nullopt;
    while (text.startsWith(u'\n') || text.startsWith(u'\r')) text.remove(0, 1);
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) text.chop(1);
    return text.split(u'\t');
}

// Commands are taken strictly by number: while cmd.2 is absent, cmd.3 stays unread. A file is read
// as soon as it can be opened, so it has to be whole when it appears under its name.
void UIDriver::poll() {
    if (breakage_ == QLatin1String("agree") && !agreeBroken_) breakAgree();
    if (busy_) return;
    QFile file(dir_ + "/cmd." + QString::number(next_));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    file.close();
    file.remove();
    // The number moves on before the command runs, and busy_ stays set until the reply has been
    // handled, so cmd.2 is not picked up before the work on res.1 has ended.
    const int number = next_++;
    busy_ = true;
    // A file that is not UTF-8 is answered and dropped, so it cannot hold up
    // every number after it.
    const auto words = parseCommand(bytes);
    if (!words) return reply(number, QStringLiteral("error: command file is not UTF-8"));
    // A command such as hold-voice finishes long after this call returns, perhaps after the driver
    // is gone, so the result is passed on only while the flag lives and is true.
    const std::weak_ptr<bool> alive = alive_;
    run(*words, [this, alive, number](const QString& result) {
        if (alive.lock() && *alive.lock()) reply(number, result);
    });
}

// The result line comes first and the application's own lines last. With only the helper card
// showing, "windows=" lists it while "front=" says none, and no control lines follow.
QStringList UIDriver::stateLines(const QString& result) const {
    const auto windows = UIDriverWindows::onScreen();
    QStringList names;
    for (const auto& w : windows)
        if (!w.name.isEmpty()) names << w.name;
    const auto front = UIDriverWindows::front(windows);
    QStringList lines{result, "windows=" + names.join(u','), "front=" + (front ? front->name : QStringLiteral("none"))};
    for (const auto& w : windows)
        if (auto* welcome = qobject_cast<WelcomeWindow*>(w.widget))
            for (const QString& line : welcome->driverState()) lines << "welcome." + line;
    if (front)
        for (const auto& c : UIDriverWindows::controls(front->widget))
            lines << "control=" + c.label + "|" + (c.enabled ? "enabled" : "disabled");
    lines << appState();
    return lines;
}

// The state is collected when the delay ends, not when the command finishes, so the reply shows
// what the command led to.
void UIDriver::reply(int number, const QString& result) {
    const std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(kReplyDelayMs, [this, alive, number, result] {
        if (!alive.lock() || !*alive.lock()) return;
        const QString final = dir_ + "/res." + QString::number(number);
        const QString temporary = final + ".tmp";
        QFile out(temporary);
        // The reply appears under its name only once it is whole.
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write((stateLines(result).join(u'\n') + u'\n').toUtf8());
            out.close();
            // QFile::rename does not replace an existing file, so a reply left by an earlier run
            // under the same number has to go first.
            QFile::remove(final);
            QFile::rename(temporary, final);
        }
        // Cleared even when the reply could not be opened for writing; otherwise polling would
        // stop for good.
        busy_ = false;
    });
}
