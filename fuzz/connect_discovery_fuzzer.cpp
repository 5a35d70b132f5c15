// The discovery file "connect.json" as another program may have left it at
// the path: any bytes read for its pid, and removed only when it names this
// process. The file this process writes reads back as its own.
#include <QDateTime>
#include <QFile>
#include <cstdlib>
#include <unistd.h>

#include "FuzzInputFile.h"
#include "FuzzSupport.h"
#include "connect/ConnectDiscovery.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = FuzzInputFile::write(QStringLiteral("connect.json"), data, size);
    if (path.isEmpty()) return 0;
    const auto pid = ConnectDiscovery::pid(path);
    ConnectDiscovery::removeIfOwn(path);
    if (QFile::exists(path) == (pid == qint64(::getpid()))) std::abort();
    // What the input names as the socket and version is written and read back.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray own = ConnectDiscovery::contents(text, ::getpid(), text.left(16), QDateTime::currentDateTimeUtc());
    if (FuzzInputFile::write(QStringLiteral("connect.json"), own) != path) return 0;
    if (ConnectDiscovery::pid(path) != qint64(::getpid())) std::abort();
    ConnectDiscovery::removeIfOwn(path);
    if (QFile::exists(path)) std::abort();
    return 0;
}
