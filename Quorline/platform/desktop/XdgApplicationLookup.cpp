// Which desktop entry a program, a process or a window belongs to. Every
// lookup goes through one index of the entries with their programs
// resolved, rebuilt only when an entry file, $PATH or the data folders
// change.
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <sys/stat.h>

#include "platform/desktop/AppBundle.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/process/ProcessTable.h"
#include "platform/x11/ClientWindows.h"

namespace {

struct Indexed {
    DesktopEntry entry;
    QStringList programs;  // Exec's and TryExec's, canonical
};

struct Index {
    QString signature;
    QList<Indexed> entries;
};

// Every entry file's name, size and modification time: a folder's own time
// may not move when two changes fall in one clock tick.
QString folderSignature() {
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

QList<Indexed> index() {
    static QMutex lock;
    static Index cached;
    const QString signature = folderSignature();
    QMutexLocker hold(&lock);
    if (cached.signature != signature || signature.isEmpty()) {
        cached.signature = signature;
        cached.entries.clear();
        for (const DesktopEntry& e : DesktopEntry::all()) {
            Indexed item{e, {}};
            if (const auto program = e.program()) item.programs << *program;
            if (!e.tryExec.isEmpty())
                if (const auto program = DesktopEntry::programPath({e.tryExec}); program && !item.programs.contains(*program))
                    item.programs << *program;
            cached.entries << item;
        }
    }
    return cached.entries;
}

// Programs that run a script named on their command line: the script is the
// application.
bool isInterpreter(const QString& executable) {
    static const QRegularExpression names(
        QStringLiteral("^(python[0-9.]*|perl[0-9.]*|ruby[0-9.]*|node|nodejs|gjs|sh|bash|dash|tclsh[0-9.]*|wish[0-9.]*)$"));
    return names.match(QFileInfo(executable).fileName()).hasMatch();
}

// What a process runs: the script its interpreter was given, then its
// executable as the kernel names it.
QStringList programsOf(pid_t pid) {
    QStringList out;
    const auto exe = ProcessTable::executablePath(pid);
    const QStringList argv = ProcessTable::arguments(pid);
    if (exe && isInterpreter(*exe)) {
        for (qsizetype i = 1; i < argv.size(); ++i) {
            if (argv[i].startsWith('-')) continue;  // the interpreter's own options
            const QFileInfo script(argv[i]);
            if (script.isAbsolute() && script.isFile()) out << script.canonicalFilePath();
            break;
        }
    }
    if (exe) out << QFileInfo(*exe).canonicalFilePath();
    // The first argument is the process's own to choose, so it names nothing.
    out.removeAll(QString());
    return out;
}

// Flatpak's record of the sandboxed application a process runs in.
std::optional<QString> flatpakApplication(pid_t pid) {
    const auto info = ProcessTable::rootFile(pid, ".flatpak-info");
    if (!info) return std::nullopt;
    bool inApplication = false;
    for (const QByteArray& raw : info->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('[')) {
            inApplication = line == QLatin1String("[Application]");
            continue;
        }
        if (inApplication && line.startsWith(QLatin1String("name="))) {
            const QString name = line.mid(5).trimmed();
            if (!name.isEmpty() && !name.contains('/')) return name;
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry> byApplicationId(const QString& applicationId) {
    if (applicationId.isEmpty()) return std::nullopt;
    return DesktopEntry::find(applicationId + QStringLiteral(".desktop"));
}

// The first entry, in lookup order, whose programs hold one of these.
std::optional<DesktopEntry> byPrograms(const QList<Indexed>& entries, const QStringList& programs) {
    for (const QString& program : programs)
        for (const Indexed& item : entries)
            if (item.programs.contains(program)) return item.entry;
    return std::nullopt;
}

std::optional<DesktopEntry> ofOneProcess(const QList<Indexed>& entries, pid_t pid) {
    if (const auto app = flatpakApplication(pid))
        if (auto e = byApplicationId(*app)) return e;
    return byPrograms(entries, programsOf(pid));
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::forProgram(const QString& path) {
    const QFileInfo info(path);
    const QString target = info.canonicalFilePath();
    if (target.isEmpty() || target == QLatin1String("/")) return std::nullopt;
    const bool folder = info.isDir();
    if (folder && !AppBundle::hasAppExtension(info.fileName())) return std::nullopt;
    for (const Indexed& item : index())
        for (const QString& program : item.programs)
            if (folder ? program.startsWith(target + "/") : program == target) return item.entry;
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntry::forPid(pid_t pid, int generations) {
    if (pid < 1) return std::nullopt;
    const QList<Indexed> entries = index();
    pid_t current = pid;
    for (int hop = 0; hop <= std::max(0, generations) && current >= 2; ++hop) {
        if (auto e = ofOneProcess(entries, current)) return e;
        const auto parent = ProcessTable::parentPid(current);
        if (!parent || *parent == current) break;
        current = *parent;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntry::forWindow(const ClientWindow& window) {
    if (auto e = byApplicationId(window.gtkApplicationId)) return e;
    const QList<Indexed> entries = index();
    for (const Indexed& item : entries)
        if (window.hasClass(item.entry.startupWMClass)) return item.entry;
    // Without a StartupWMClass an entry's windows carry its id, as
    // taskbars assume.
    for (const Indexed& item : entries)
        if (item.entry.startupWMClass.isEmpty() && window.hasClass(item.entry.applicationId())) return item.entry;
    if (window.pid) return forPid(*window.pid, 0);
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntry::forApplicationPath(const QString& path) {
    if (path.endsWith(QLatin1String(".desktop"))) return read(path);
    return forProgram(path);
}

bool DesktopEntry::runsIn(pid_t pid) const {
    if (pid < 1) return false;
    if (const auto app = flatpakApplication(pid)) return *app == applicationId();
    QStringList mine;
    if (const auto p = program()) mine << *p;
    if (!tryExec.isEmpty())
        if (const auto p = programPath({tryExec})) mine << *p;
    for (const QString& program : programsOf(pid))
        if (mine.contains(program)) return true;
    return false;
}
