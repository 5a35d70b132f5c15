// What a Connect hello pays to learn which desktop entry its peer belongs
// to, with 5,000 entries in the user's applications folder (private XDG
// folders). The index is built once; the figure is a lookup after that.
//
// "before": each lookup walked the folders first (listing every entry file
// and its size and time) to see whether the index was still current, as it
// did. "after": DesktopEntry::forPid, which learns of changes from inotify.
// Reference: one stat of the applications folder.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "BenchmarkSupport.h"
#include "platform/desktop/DesktopEntry.h"

namespace {

QString walkedSignature() {
    QString out = QString::fromLocal8Bit(qgetenv("PATH"));
    for (const QString& folder : DesktopEntry::dataFolders()) {
        out += '\n' + folder;
        const QFileInfoList files =
            QDir(folder + "/applications").entryInfoList({"*.desktop"}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& f : files) {
            struct stat st {};
            if (::stat(QFile::encodeName(f.filePath()).constData(), &st) != 0) continue;
            out += '|' + f.fileName() + ':' + QString::number(st.st_size) + ':' + QString::number(st.st_mtim.tv_sec) +
                   '.' + QString::number(st.st_mtim.tv_nsec);
        }
    }
    return out;
}

template <typename F>
double msPerCall(int rounds, F&& f) {
    const double start = bench::now();
    for (int i = 0; i < rounds; ++i) f();
    return (bench::now() - start) * 1000.0 / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = bench::scratchFolder(QStringLiteral("lookup"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder + "/home"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(folder + "/system"));
    const QString apps = folder + "/home/applications";
    QDir().mkpath(apps);
    for (int i = 0; i < 5000; ++i) {
        QFile f(apps + QStringLiteral("/org.example.App%1.desktop").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nExec=/opt/example/app%1 %U\n")
                    .arg(i)
                    .toUtf8());
    }
    const double build = msPerCall(1, [] { (void)DesktopEntry::forPid(::getpid(), 0); });
    const double reference = msPerCall(200, [&] {
        struct stat st {};
        (void)::stat(QFile::encodeName(apps).constData(), &st);
    });
    const double before = msPerCall(20, [] { (void)walkedSignature(); });
    const double after = msPerCall(200, [] { (void)DesktopEntry::forPid(::getpid(), 0); });
    std::printf("5000 entries: index built once in %.1f ms\n", build);
    std::printf("per lookup  before %.2f ms  after %.3f ms  reference (one stat) %.4f ms\n", before, after, reference);
    QDir(folder).removeRecursively();
    return 0;
}
