#pragma once
// Applications as the desktop lists them: desktop entries (".desktop" files
// in the XDG data folders), which URL scheme each one handles by default
// (the mimeapps lists), and starting one for a URL by its Exec line, split
// by the desktop-entry rules and executed directly, never through a shell.
// Any thread; nothing is cached.
#include <QString>
#include <QStringList>
#include <optional>

struct DesktopEntry {
    QString id;    // "org.example.Notes.desktop"
    QString path;  // absolute
    QString name;
    QString exec;
    QString icon;  // a theme name or an absolute path; may be empty
    QString workingDirectory;
    QStringList mimeTypes;
    QString startupWMClass;  // the WM_CLASS its windows carry; may be empty
    QStringList categories;  // "TerminalEmulator", "Utility", ...

    // An application entry that is not hidden; none for anything else.
    static std::optional<DesktopEntry> read(const QString& path);
    // By id, in $XDG_DATA_HOME/applications then each $XDG_DATA_DIRS one.
    static std::optional<DesktopEntry> find(const QString& id);
    // Every application entry, the first of each id.
    static QList<DesktopEntry> all();
    // The entry whose program is this executable, or lies inside this
    // application bundle.
    static std::optional<DesktopEntry> forProgram(const QString& path);
    // The entry that opens URLs of the scheme: the first installed entry of
    // "x-scheme-handler/<scheme>" in the mimeapps lists' defaults, then in
    // their added associations, then the first entry that declares it.
    static std::optional<DesktopEntry> defaultHandler(const QString& scheme);

    // The Exec line split into arguments with the field codes expanded for
    // the URL; none when the line is malformed or empty.
    static std::optional<QStringList> commandLine(const QString& exec, const QString& url, const QString& icon = {},
                                                  const QString& name = {}, const QString& entryPath = {});
    // The program the arguments start: absolute as given, else found on
    // $PATH; links resolved. None when there is no such executable file.
    static std::optional<QString> programPath(const QStringList& arguments);
    // The entry's program, resolved as programPath does.
    std::optional<QString> program() const;
    // Starts the entry for the URL, detached, with any further arguments
    // after the Exec line's; true when the program started.
    bool launch(const QString& url, const QStringList& extraArguments = {}) const;
    // The WM_CLASS its windows carry: the StartupWMClass, or without one the
    // id less ".desktop".
    QString windowClass() const;
};
