/*
 * Switches starting at login on and off by writing or removing one desktop entry in the user's
 * autostart folder, and reports the state by reading that entry back. Nothing is kept between
 * calls: the file is the record, so a change made by another tool shows at the next query. The
 * program path goes through two layers of quoting on its way into the entry.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/desktop/LoginItem.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/Bundle.h"
#include "platform/files/Folders.h"

namespace LoginItem {

namespace {

QString autostartDir() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory spec: a relative value is invalid and ignored.
    const QString base = (!config.isEmpty() && QDir::isAbsolutePath(config)) ? config : Folders::home() + "/.config";
    return base + "/autostart";
}

// A value of a desktop entry: backslash, line breaks and tabs escaped.
QString escapedValue(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

}  // namespace

// Both status() and setEnabled() find the entry by this name, so after a change of the identifier
// an entry under the former name stays behind unnoticed.
QString entryPath() { return autostartDir() + "/" + Bundle::identifier() + ".desktop"; }

// Quotes a program path as one Exec argument: /opt/My App/50% becomes "/opt/My App/50%%", in
// quotes because of the space. The percent sign is doubled with or without quotes.
QString execValue(const QString& program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (QChar c : program)
        if (reserved.contains(c)) quote = true;
    QString arg;
    for (QChar c : program) {
        if (c == '%') arg += "%%";  // field codes are expanded, so a literal % is doubled
        else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            arg += QChar(u'\\');
            arg += c;
        } else arg += c;
    }
    return quote ? QStringLiteral("\"") + arg + QStringLiteral("\"") : arg;
}

Status status() {
    const auto bytes = BoundedRead::regularFile(entryPath(), 1 << 20);
    if (!bytes) return Status::notRegistered;
    // An entry another tool switched off by the standard keys counts as off.
    const QList<QByteArray> lines = bytes->split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return Status::notRegistered;
    }
    return Status::enabled;
}

QString setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled) {
        // exists() follows links and is false for a dangling one, hence the second test; unlink
        // then removes the link itself.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return {};
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            return QStringLiteral("cannot remove %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    if (!Folders::makePath(autostartDir(), 0700)) return QStringLiteral("cannot create %1").arg(autostartDir());
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Quorline\n");
    // The order matters, as a reader undoes the key-file escapes first: a $ becomes \$ in
    // execValue and \\$ in the file.
    text += "Exec=" + escapedValue(execValue(program)) + "\n";
    text += QStringLiteral("Icon=quorline\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    return AtomicFile::write(path, text.toUtf8());
}

}  // namespace LoginItem
