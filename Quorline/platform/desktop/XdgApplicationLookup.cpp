// Which desktop entry a program, a process or a window belongs to. Every
// lookup goes through one index of the entries with their programs
// resolved, rebuilt only when an entry file, $PATH or the data folders
// change (watched with inotify, so a lookup does not walk the folders).
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/desktop/AppBundle.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/process/ProcessTable.h"
#include "platform/x11/ClientWindows.h"

namespace {

struct Indexed {
    DesktopEntry entry;
    QStringList programs;  // Exec's and TryExec's, canonical
};

// Tells whether anything the index rests on changed since the last ask:
// $PATH, the data folders, or (through inotify) an entry file in their
// application folders. Asking costs one read, not a walk of the folders.
class FolderWatch {
public:
    ~FolderWatch() { reset(); }

    bool changed() {
        const QString key = QString::fromLocal8Bit(qgetenv("PATH")) + '\n' + DesktopEntry::dataFolders().join('\n');
        if (key != key_ || fd_ < 0 || missingAppeared()) {
            watch(key);
            return true;
        }
        bool any = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event)) + event->len;
                // A watched folder went away or the queue overflowed: watch afresh.
                if (event->mask & (IN_IGNORED | IN_Q_OVERFLOW)) key_.clear();
                any = true;
            }
        }
        if (key_.isEmpty()) watch(key);
        return any;
    }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        missing_.clear();
    }

    // A folder that does not exist yet cannot be watched; it is looked for
    // at each ask instead.
    bool missingAppeared() const {
        for (const QString& folder : missing_)
            if (QFileInfo::exists(folder)) return true;
        return false;
    }

    void watch(const QString& key) {
        reset();
        key_ = key;
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Without inotify every ask counts as a change, as a rebuild each time is still right.
        if (fd_ < 0) return;
        constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        for (const QString& folder : DesktopEntry::dataFolders()) {
            const QString applications = folder + "/applications";
            if (::inotify_add_watch(fd_, QFile::encodeName(applications).constData(), kChanges) >= 0) continue;
            missing_ << applications;
        }
    }

    QString key_;
    int fd_ = -1;
    QStringList missing_;
};

QList<Indexed> index() {
    static QMutex lock;
    static QList<Indexed> cached;
    static FolderWatch watch;
    QMutexLocker hold(&lock);
    if (watch.changed()) {
        cached.clear();
        for (const DesktopEntry& e : DesktopEntry::all()) {
            Indexed item{e, {}};
            if (const auto program = e.program()) item.programs << *program;
            if (!e.tryExec.isEmpty())
                if (const auto program = DesktopEntry::programPath({e.tryExec}); program && !item.programs.contains(*program))
                    item.programs << *program;
            cached << item;
        }
    }
    return cached;
}

// Programs that run a script named on their command line: the script is the
// application. Each interpreter's options that take a value (as a separate
// argument) and those after which no script follows (code given inline, a
// module, standard input).
struct Interpreter {
    QRegularExpression name;
    QStringList valued, scriptless;
};

const QList<Interpreter>& interpreters() {
    static const QList<Interpreter> list = {
        {QRegularExpression(QStringLiteral("^python[0-9.]*$")),
         {"-W", "-X", "-Q", "--check-hash-based-pycs"},
         {"-c", "-m"}},
        {QRegularExpression(QStringLiteral("^perl[0-9.]*$")), {"-I", "-M", "-m"}, {"-e", "-E"}},
        {QRegularExpression(QStringLiteral("^ruby[0-9.]*$")), {"-I", "-r", "-C", "-E", "--encoding"}, {"-e"}},
        {QRegularExpression(QStringLiteral("^(node|nodejs)$")),
         {"-r", "--require", "--import", "--loader", "--experimental-loader", "-C", "--conditions", "--title",
          "--input-type", "--env-file"},
         {"-e", "--eval", "-p", "--print", "-i", "--interactive"}},
        {QRegularExpression(QStringLiteral("^gjs$")), {"-I", "--include-path", "--coverage-prefix", "--coverage-output",
                                                      "--profile", "--jsversion"},
         {"-c", "--command", "-m", "--module"}},
        {QRegularExpression(QStringLiteral("^(sh|bash|dash)$")), {"-o", "+o", "-O", "+O", "--rcfile", "--init-file"},
         {"-c", "-s", "-i"}},
        {QRegularExpression(QStringLiteral("^(tclsh|wish)[0-9.]*$")),
         {"-encoding", "-display", "-geometry", "-name", "-use", "-colormap", "-visual"},
         {}},
    };
    return list;
}

const Interpreter* interpreterOf(const QString& executable) {
    const QString name = QFileInfo(executable).fileName();
    for (const Interpreter& i : interpreters())
        if (i.name.match(name).hasMatch()) return &i;
    return nullptr;
}

// The script an interpreter runs: its first argument past its options and
// their values, when that is a script file (a program is no script, and
// naming one lends its identity to nobody).
std::optional<QString> scriptOf(const Interpreter& interpreter, const QStringList& argv) {
    for (qsizetype i = 1; i < argv.size(); ++i) {
        const QString& a = argv[i];
        if (a == QLatin1String("--")) {
            if (i + 1 == argv.size()) return std::nullopt;
            return argv[i + 1];
        }
        if (a == QLatin1String("-")) return std::nullopt;  // standard input
        if (!a.startsWith('-') && !a.startsWith('+')) return a;
        const QString option = a.section('=', 0, 0);  // "--eval=..." too
        if (interpreter.scriptless.contains(option)) return std::nullopt;
        if (interpreter.valued.contains(a)) {
            ++i;  // its value is the next argument
            continue;
        }
        if (a.startsWith(QLatin1String("--")) || a.size() <= 2) continue;
        // A cluster of one-letter options ("-uc", "-le", "-uX"): up to the
        // first that takes a value, which takes the rest or else the next.
        for (qsizetype k = 1; k < a.size(); ++k) {
            const QString letter = QString(a.at(0)) + a.at(k);
            if (interpreter.scriptless.contains(letter)) return std::nullopt;
            if (interpreter.valued.contains(letter)) {
                if (k + 1 == a.size()) ++i;
                break;
            }
        }
    }
    return std::nullopt;
}

bool isScriptFile(const QFileInfo& file) {
    if (!file.isAbsolute() || !file.isFile()) return false;
    QFile f(file.filePath());
    if (!f.open(QIODevice::ReadOnly)) return false;
    return f.read(4) != QByteArray("\x7f" "ELF", 4);
}

// What a process runs: the script its interpreter was given, then its
// executable as the kernel names it.
QStringList programsOf(pid_t pid) {
    QStringList out;
    const auto exe = ProcessTable::executablePath(pid);
    if (exe)
        if (const Interpreter* interpreter = interpreterOf(*exe))
            if (const auto script = scriptOf(*interpreter, ProcessTable::arguments(pid)))
                if (const QFileInfo file(*script); isScriptFile(file)) out << file.canonicalFilePath();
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
