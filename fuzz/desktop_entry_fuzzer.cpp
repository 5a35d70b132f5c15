// A desktop entry anyone may drop in an applications folder: any bytes read
// as an entry, its Exec line split by the desktop-entry rules for a URL and
// its program looked for, without a crash or a hang.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdlib>
#include <unistd.h>

#include "FuzzSupport.h"
#include "platform/desktop/DesktopEntry.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QString::fromLocal8Bit(qgetenv("QUORLINE_TEST_HOME")) +
                                QStringLiteral("/fuzz-%1.desktop").arg(::getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const auto entry = DesktopEntry::read(path);
    if (!entry) return 0;
    const QString url = QStringLiteral("quorline://read?text=a%20b \"c\"");
    if (const auto arguments = DesktopEntry::commandLine(entry->exec, url, entry->icon, entry->name, entry->path))
        (void)DesktopEntry::programPath(*arguments);
    (void)entry->program();
    return 0;
}
