// The discovery file "connect.json" as another program may have left it at
// the path: any bytes read for its pid, and removed only when it names this
// process. The file this process writes reads back as its own.
#include <QDateTime>
#include <QFile>
#include <cstdlib>
#include <unistd.h>

#include "FuzzSupport.h"
#include "connect/ConnectDiscovery.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QString::fromLocal8Bit(qgetenv("QUORLINE_TEST_HOME")) +
                                QStringLiteral("/connect-%1.json").arg(::getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const auto pid = ConnectDiscovery::pid(path);
    ConnectDiscovery::removeIfOwn(path);
    if (QFile::exists(path) == (pid == qint64(::getpid()))) std::abort();
    // What the input names as the socket and version is written and read back.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray own = ConnectDiscovery::contents(text, ::getpid(), text.left(16), QDateTime::currentDateTimeUtc());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(own);
    f.close();
    if (ConnectDiscovery::pid(path) != qint64(::getpid())) std::abort();
    ConnectDiscovery::removeIfOwn(path);
    if (QFile::exists(path)) std::abort();
    return 0;
}
