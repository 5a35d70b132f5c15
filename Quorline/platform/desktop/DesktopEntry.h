#pragma once
// Applications as the desktop lists them: desktop entries (".desktop" files
// in the XDG data folders), which URL scheme each one handles by default
// (the mimeapps lists), and starting one for a URL by its Exec line, split
// by the desktop-entry rules and executed directly, never through a shell.
// An entry is also this desktop's record of an application: the one a
// window, a process or a program belongs to. Any thread; only the index of
// programs behind those lookups is kept, renewed when a folder changes.
//
// Written in XdgDesktopEntry.cpp (entries, mimeapps lists, starting one) and
// XdgApplicationLookup.cpp (the entry a program, process or window belongs to).
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

struct ClientWindow;

struct DesktopEntry {
    QString id;    // "org.example.Notes.desktop"
    QString path;  // absolute
    QString name;
    QString exec;
    QString icon;  // a theme name or an absolute path; may be empty
    QString workingDirectory;
    QStringList mimeTypes;
    QString startupWMClass;  // the WM_CLASS its windows carry; may be empty
    QString tryExec;         // the program whose presence says it is installed; may be empty
    bool noDisplay = false;  // kept out of menus, yet still an application
    // Keys of its own ("X-..."), by name, unescaped.
    QMap<QString, QString> extensionKeys;
    QStringList categories;  // "TerminalEmulator", "Utility", ...

    // An application entry that is not hidden; none for anything else.
    static std::optional<DesktopEntry> read(const QString& path);
    // By id, in $XDG_DATA_HOME/applications then each $XDG_DATA_DIRS one.
    static std::optional<DesktopEntry> find(const QString& id);
    // $XDG_DATA_HOME then each $XDG_DATA_DIRS folder, in lookup order.
    static QStringList dataFolders();
    // Every application entry, the first of each id.
    static QList<DesktopEntry> all();
    // The entry whose program (Exec or TryExec) is this executable, or lies
    // inside this application bundle.
    static std::optional<DesktopEntry> forProgram(const QString& path);
    // The entry a process belongs to: Flatpak's application id of its
    // sandbox, else the entry of its program (an interpreter's script
    // counts), else that of its parent, up to `generations` parents.
    static std::optional<DesktopEntry> forPid(pid_t pid, int generations = 16);
    // The entry a window belongs to: its _GTK_APPLICATION_ID, its WM_CLASS
    // against StartupWMClass, an entry whose id is its WM_CLASS, then the
    // entry of its own process.
    static std::optional<DesktopEntry> forWindow(const ClientWindow& window);
    // An application named by a path: a ".desktop" file, or a program
    // resolved to its entry.
    static std::optional<DesktopEntry> forApplicationPath(const QString& path);
    // Whether the process runs this application, as forPid matches one
    // process (its parents are not consulted).
    bool runsIn(pid_t pid) const;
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
    // The entry's program, resolved as programPath does; for an Exec line
    // that starts with env, the program env runs.
    std::optional<QString> program() const;
    // Starts the entry for the URL, detached, with any further arguments
    // after the Exec line's; true when the program started.
    bool launch(const QString& url, const QStringList& extraArguments = {}) const;
    // The WM_CLASS its windows carry: the StartupWMClass, or without one the
    // id less ".desktop".
    QString windowClass() const;
    // The id without ".desktop": what stands for a bundle identifier here
    // ("org.zotero.Zotero", "obsidian").
    QString applicationId() const;
    // A desktop-file id with ".desktop" dropped, for any id text.
    static QString applicationId(const QString& desktopFileId);
};
