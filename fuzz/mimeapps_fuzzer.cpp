// The mimeapps lists that say which application opens a URL scheme: any
// bytes as the user's list, consulted for a few schemes over a folder of
// desktop entries; a handler found is always one of the entries there.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <unistd.h>

#include "FuzzSupport.h"
#include "platform/desktop/DesktopEntry.h"

namespace {

QString home() { return QString::fromLocal8Bit(qgetenv("QUORLINE_TEST_HOME")); }

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

}  // namespace

// The lists and entries live in the test home alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::useTestHome();
    const QString root = home() + QStringLiteral("/xdg-%1").arg(::getpid());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (root + "/config-dirs").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (root + "/data-dirs").toLocal8Bit());
    qputenv("XDG_CURRENT_DESKTOP", "Openbox:Fuzz");
    for (const char* name : {"notes", "reader", "mail"})
        writeFile(root + "/data/applications/" + name + ".desktop",
                  QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=/bin/true %u\n" +
                      "MimeType=x-scheme-handler/" + name + ";x-scheme-handler/quorline;\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString root = home() + QStringLiteral("/xdg-%1").arg(::getpid());
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    writeFile(root + "/config/mimeapps.list", bytes);
    writeFile(root + "/config/fuzz-mimeapps.list", bytes.right(bytes.size() / 2));
    const QString applications = root + "/data/applications/";
    for (const char* scheme : {"quorline", "notes", "mail", "Reader", "x-unknown"}) {
        const auto handler = DesktopEntry::defaultHandler(QString::fromLatin1(scheme));
        if (handler && (!handler->path.startsWith(applications) || !QFile::exists(handler->path))) std::abort();
    }
    return 0;
}
