/*
 * Reads XDG desktop entries, finds the one that handles a URL scheme, and starts its program. A
 * lookup goes from the environment's folder lists through the key-file reader to a DesktopEntry
 * whose strings are already unescaped. Its Exec text then passes through the word splitter, the
 * field-code expansion and the search for the executable, in that order. Nothing is cached, so
 * each call looks at the environment and the disk anew. Failures come back as empty optionals or
 * false, without a reason.
 */
#include "platform/desktop/DesktopEntry.h"
#include "platform/files/BoundedRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTextStream>
#include <map>
#include <unistd.h>

namespace {

QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

QString home() { return QDir::homePath(); }

QString dataHome() {
    const QString v = env("XDG_DATA_HOME");
    // An unset variable reads as an empty string, which is not an absolute path, so unset and
    // relative values both take the default.
    return QDir::isAbsolutePath(v) ? v : home() + "/.local/share";
}

QString configHome() {
    const QString v = env("XDG_CONFIG_HOME");
    return QDir::isAbsolutePath(v) ? v : home() + "/.config";
}

// Drops relative parts and keeps the order of the rest: "/opt/share:tmp" gives just /opt/share.
// The fallback steps in when nothing is left, which covers an unset variable too.
QStringList absoluteList(const QString& value, const QStringList& fallback) {
    QStringList out;
    for (const QString& part : value.split(':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(part)) out << part;
    return out.isEmpty() ? fallback : out;
}

QStringList dataDirs() { return absoluteList(env("XDG_DATA_DIRS"), {"/usr/local/share", "/usr/share"}); }

QStringList configDirs() { return absoluteList(env("XDG_CONFIG_DIRS"), {"/etc/xdg"}); }

QStringList applicationDirs() {
    QStringList out;
    for (const QString& d : DesktopEntry::dataFolders()) out << d + "/applications";
    return out;
}

// The desktops named by $XDG_CURRENT_DESKTOP, lower-cased, for
// "<desktop>-mimeapps.list".
QStringList currentDesktops() {
    QStringList out;
    for (const QString& d : env("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts)) out << d.toLower();
    return out;
}

// The mimeapps lists in the order the XDG rules consult them.
QStringList mimeappsLists() {
    QStringList folders{configHome()};
    folders += configDirs();
    folders << dataHome() + "/applications";
    for (const QString& d : dataDirs()) folders << d + "/applications";
    QStringList out;
    for (const QString& folder : folders) {
        for (const QString& desktop : currentDesktops()) out << folder + "/" + desktop + "-mimeapps.list";
        out << folder + "/mimeapps.list";
    }
    return out;
}

using Group = std::map<QString, QString>;

// The groups of a key file; keys with a locale ("Name[de]") are left out.
std::map<QString, Group> readKeyFile(const QString& path) {
    // A file that is absent, refused or over the limit gives an empty map, which callers treat
    // like a file without the group they want.
    std::map<QString, Group> groups;
    // No real entry is larger; a link to /dev/zero or a FIFO is no entry.
    const auto content = BoundedRead::regularFile(path, 1 << 20);
    if (!content) return groups;
    QString current;
    for (const QByteArray& raw : content->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Skips lines without "=", with an empty key, or ahead of the first group header.
        if (eq <= 0 || current.isEmpty()) continue;
        const QString key = line.left(eq).trimmed();
        if (key.contains('[')) continue;
        // emplace keeps the value already there, so the first of two equal keys wins, also when a
        // group header appears twice. Later "=" signs stay in the value.
        groups[current].emplace(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

// The string escapes of the key-file format.
QString unescape(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is. An unknown
        // escape further down keeps its backslash as well, so that the Exec quoting, which is
        // undone later, still sees it.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar c = value[++i];
        if (c == 's') out += ' ';
        else if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'r') out += '\r';
        else if (c == '\\') out += '\\';
        else out += QString('\\') + c;
    }
    return out;
}

QStringList listValue(const QString& value) { return value.split(';', Qt::SkipEmptyParts); }

// A missing key and an empty value look the same to the caller.
QString get(const Group& group, const char* key) {
    const auto it = group.find(QString::fromLatin1(key));
    return it == group.end() ? QString() : it->second;
}

// One word of an Exec line split into its quoted form.
struct Word {
    QString text;
    // Set once any part of the word was in quotes; commandLine() then does not treat the word as a
    // standalone field code.
    bool quoted = false;
};

// Undoes the quoting of an Exec line whose key-file escapes are already gone. Quotes may open in
// mid-word, so a"b c"d is the one word ab cd. An unclosed quote, or a backslash in quotes before
// anything but a double quote, backtick, dollar or backslash, rejects the whole line.
std::optional<QList<Word>> splitWords(const QString& exec) {
    QList<Word> words;
    Word word;
    bool inWord = false, inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\') {
                if (i + 1 == exec.size()) return std::nullopt;
                const QChar n = exec[++i];
                if (n != '"' && n != '`' && n != '$' && n != '\\') return std::nullopt;
                word.text += n;
            } else {
                word.text += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words << word;
            word = {};
            inWord = false;
        } else if (c == '"') {
            // Marking the word as begun here lets "" count as an empty argument, while runs of
            // blanks yield no words.
            inQuotes = inWord = word.quoted = true;
        } else {
            word.text += c;
            inWord = true;
        }
    }
    if (inQuotes) return std::nullopt;
    if (inWord) words << word;
    return words;
}

}  // namespace

// The user's own folder comes first, which is what lets an entry there override a system one of
// the same name in find() and all().
QStringList DesktopEntry::dataFolders() { return QStringList{dataHome()} + dataDirs(); }

// Accepts applications that are not marked Hidden. NoDisplay and TryExec are recorded but not
// acted on, so a caller that lists entries has to look at them itself.
std::optional<DesktopEntry> DesktopEntry::read(const QString& path) {
    auto groups = readKeyFile(path);
    const auto it = groups.find(QStringLiteral("Desktop Entry"));
    if (it == groups.end()) return std::nullopt;
    const Group& g = it->second;
    if (get(g, "Type") != QLatin1String("Application") || get(g, "Hidden") == QLatin1String("true"))
        return std::nullopt;
    DesktopEntry e;
    e.id = QFileInfo(path).fileName();
    e.path = QFileInfo(path).absoluteFilePath();
    e.name = unescape(get(g, "Name"));
    // This removes the key-file layer of escapes; the quotes and field codes remain for
    // commandLine().
    e.exec = unescape(get(g, "Exec"));
    e.icon = unescape(get(g, "Icon"));
    e.workingDirectory = unescape(get(g, "Path"));
    e.mimeTypes = listValue(get(g, "MimeType"));
    e.startupWMClass = unescape(get(g, "StartupWMClass"));
    e.tryExec = unescape(get(g, "TryExec"));
    e.noDisplay = get(g, "NoDisplay") == QLatin1String("true");
    for (const auto& [key, value] : g)
        if (key.startsWith(QLatin1String("X-"))) e.extensionKeys.insert(key, unescape(value));
    e.categories = listValue(get(g, "Categories"));
    return e;
}

std::optional<DesktopEntry> DesktopEntry::find(const QString& id) {
    // A list may name anything: only a plain file name in the folders counts.
    if (!id.endsWith(QLatin1String(".desktop")) || id.contains('/') || id.contains(QChar(0)) || id.startsWith('.'))
        return std::nullopt;
    for (const QString& dir : applicationDirs()) {
        const QString path = dir + "/" + id;
        // Returns even when read() yields none, so a Hidden=true entry in the user's folder masks
        // the system entry of that name instead of falling through to it.
        if (QFileInfo::exists(path)) return read(path);  // the first one shadows the rest
    }
    return std::nullopt;
}

QList<DesktopEntry> DesktopEntry::all() {
    QList<DesktopEntry> out;
    QSet<QString> seen;
    for (const QString& dir : applicationDirs()) {
        const QStringList names = QDir(dir).entryList({"*.desktop"}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& name : names) {
            if (seen.contains(name)) continue;
            // Noted before the entry is read, so a hidden or malformed file still shadows those of
            // the same name in later folders.
            seen.insert(name);
            if (auto e = read(dir + "/" + name)) out << *e;
        }
    }
    return out;
}

// Looks for the handler in three rounds: the default applications of all lists, then their added
// associations, then any installed entry that declares the type itself. A scheme of "Demo" is
// looked up as x-scheme-handler/demo. An id without a usable entry is passed over for the next
// one.
std::optional<DesktopEntry> DesktopEntry::defaultHandler(const QString& scheme) {
    if (scheme.isEmpty()) return std::nullopt;
    const QString mime = "x-scheme-handler/" + scheme.toLower();
    const QStringList lists = mimeappsLists();
    // Grows as the lists are read and is not reset between rounds. A removal thus affects its own
    // list and those after it in the first round, and every list from the second round on.
    QSet<QString> removed;
    for (const char* groupName : {"Default Applications", "Added Associations"}) {
        for (const QString& list : lists) {
            auto groups = readKeyFile(list);
            // operator[] adds an empty group when there is none. The reference survives the second
            // lookup below, because inserting into a std::map does not move its elements.
            const auto& removedGroup = groups[QStringLiteral("Removed Associations")];
            for (const QString& id : listValue(get(removedGroup, mime.toUtf8().constData()))) removed.insert(id);
            const auto& group = groups[QString::fromLatin1(groupName)];
            for (const QString& id : listValue(get(group, mime.toUtf8().constData()))) {
                if (removed.contains(id)) continue;
                if (auto e = find(id)) return e;
            }
        }
    }
    for (const DesktopEntry& e : all())
        if (e.mimeTypes.contains(mime) && !removed.contains(e.id)) return e;
    return std::nullopt;
}

// Expands field codes after the line has been split, so a URL with blanks or quotes stays inside
// one argument. With the URL demo:1, "app --open %u" gives app, --open, demo:1; without a URL it
// gives app, --open.
std::optional<QStringList> DesktopEntry::commandLine(const QString& exec, const QString& url, const QString& icon,
                                                     const QString& name, const QString& entryPath) {
    const auto words = splitWords(exec);
    if (!words || words->isEmpty()) return std::nullopt;
    QStringList out;
    for (const Word& w : *words) {
        if (!w.quoted && (w.text == QLatin1String("%U") || w.text == QLatin1String("%F") ||
                          w.text == QLatin1String("%u") || w.text == QLatin1String("%f"))) {
            // A standalone code vanishes when there is no URL. Inside a longer or quoted word the
            // argument stays: --url=%u becomes "--url=".
            if (!url.isEmpty()) out << url;
            continue;
        }
        if (!w.quoted && w.text == QLatin1String("%i")) {
            if (!icon.isEmpty()) out << "--icon" << icon;
            continue;
        }
        QString arg;
        for (qsizetype i = 0; i < w.text.size(); ++i) {
            // A percent sign at the end of a word has no code after it and is taken literally.
            if (w.text[i] != '%' || i + 1 == w.text.size()) {
                arg += w.text[i];
                continue;
            }
            const QChar code = w.text[++i];
            if (code == '%') arg += '%';
            else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') arg += url;
            else if (code == 'c') arg += name;
            else if (code == 'k') arg += entryPath;
            // Deprecated and unknown codes are dropped.
        }
        out << arg;
    }
    // The first argument is the program, so an Exec line that expands to nothing or to an empty
    // first word cannot be run.
    if (out.isEmpty() || out.first().isEmpty()) return std::nullopt;
    return out;
}

// Resolves the first argument to an executable file with links followed. A bare name is sought in
// the absolute folders of PATH, in order; a relative path with a slash is rejected, as it would
// depend on the current folder.
std::optional<QString> DesktopEntry::programPath(const QStringList& arguments) {
    if (arguments.isEmpty() || arguments.first().isEmpty()) return std::nullopt;
    const QString program = arguments.first();
    QStringList candidates;
    if (program.contains('/')) {
        if (!QDir::isAbsolutePath(program)) return std::nullopt;
        candidates << program;
    } else {
        for (const QString& dir : env("PATH").split(':', Qt::SkipEmptyParts))
            if (QDir::isAbsolutePath(dir)) candidates << dir + "/" + program;
    }
    for (const QString& c : candidates) {
        const QFileInfo info(c);
        if (info.isFile() && ::access(QFile::encodeName(c).constData(), X_OK) == 0) return info.canonicalFilePath();
    }
    return std::nullopt;
}

// Tells which program the entry is really about: "env A=1 app %U" gives the path of app. launch()
// does not skip env, since it has to run to set the variables.
std::optional<QString> DesktopEntry::program() const {
    auto argv = commandLine(exec, {});
    if (!argv) return std::nullopt;
    // "env NAME=value ... program": the program is the one env starts.
    if (QFileInfo(argv->first()).fileName() == QLatin1String("env")) {
        argv->removeFirst();
        while (!argv->isEmpty() && (argv->first().contains('=') || argv->first().startsWith('-'))) argv->removeFirst();
        if (argv->isEmpty()) return std::nullopt;
    }
    return programPath(*argv);
}

bool DesktopEntry::launch(const QString& url, const QStringList& extraArguments) const {
    auto argv = commandLine(exec, url, icon, name, path);
    if (!argv) return false;
    *argv += extraArguments;
    const auto programFile = programPath(*argv);
    if (!programFile) return false;
    QString dir = workingDirectory;
    // An empty, relative or vanished folder falls back to the home folder instead of making the
    // launch fail.
    if (!QDir::isAbsolutePath(dir) || !QFileInfo(dir).isDir()) dir = QDir::homePath();
    return QProcess::startDetached(*programFile, argv->mid(1), dir);
}

QString DesktopEntry::applicationId(const QString& desktopFileId) {
    // 8 is the length of ".desktop": demo.desktop gives demo, and an id without the suffix is
    // returned unchanged.
    return desktopFileId.endsWith(QLatin1String(".desktop")) ? desktopFileId.chopped(8) : desktopFileId;
}

QString DesktopEntry::applicationId() const { return applicationId(id); }

QString DesktopEntry::windowClass() const {
    if (!startupWMClass.isEmpty()) return startupWMClass;
    return applicationId();
}
