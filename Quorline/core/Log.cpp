#include "core/Log.h"

#include <QDateTime>
#include <QFileInfo>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Constants.h"
#include "platform/files/FileAppend.h"
#include "platform/files/Folders.h"
#include "platform/files/PlatformLog.h"

namespace Log {

// The platform layer's lines (the event-tap thread's) go to this log too.
static const bool kPlatformSinkSet = (PlatformLog::setSink(&write), true);

const QString& url() {
    static const QString v = kTestHome() ? *kTestHome() + "/quorline.log"
                                         : Folders::logs() + "/Quorline" + kVariantSuffix() + ".log";
    return v;
}

QString stamp(qint64 msecs) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msecs);
    const QDate d = t.date();
    const QTime h = t.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), h.hour(), h.minute(),
                             h.second(), h.msec());
}

void write(const QString& message) {
    const QByteArray line = (stamp(QDateTime::currentMSecsSinceEpoch()) + " " + message + "\n").toUtf8();
    FileAppend::writeAll(STDERR_FILENO, line);
    // O_APPEND makes each line one append, so lines of several threads never
    // interleave within the file.
    const QByteArray path = url().toLocal8Bit();
    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        Folders::makePath(QFileInfo(url()).absolutePath(), 0700);
        fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0) return;
    // A log made by an earlier version was readable by everyone; it holds
    // what the user read and dictated.
    static std::once_flag narrowed;
    std::call_once(narrowed, [fd] { ::fchmod(fd, 0600); });
    FileAppend::writeAll(fd, line);
    ::close(fd);
}

static std::mutex& tapMutex() {
    static std::mutex m;
    return m;
}

static Tap& tapSlot() {
    static Tap t;
    return t;
}

Tap connectTap() {
    std::lock_guard<std::mutex> lock(tapMutex());
    return tapSlot();
}

void setConnectTap(Tap tap) {
    std::lock_guard<std::mutex> lock(tapMutex());
    tapSlot() = std::move(tap);
}

void connect(const QString& message) {
    const QString text = QStringLiteral("connect: ") + message;
    if (Tap tap = connectTap()) {
        tap(text);
        return;
    }
    write(text);
}

}  // namespace Log
