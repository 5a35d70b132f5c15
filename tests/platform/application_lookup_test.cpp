// The desktop entry a program, a process and a window belong to, on real
// files in private XDG folders and real child processes.
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/desktop/ApplicationIcon.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/process/ProcessTable.h"
#include "platform/x11/ClientWindows.h"
#include "support/TempDir.h"
#include "support/WriteFile.h"

namespace {

// The tests write into applications folders that do not exist yet, so writeFile has to create the
// parent folders.
void write(const QString& path, const QByteArray& content, bool executable = false) {
    writeFile(path, content, executable);
}

// The text in more must consist of whole lines ending in a newline, because a caller may append
// further bytes, as the oversized entry below does.
QByteArray entry(const QString& name, const QByteArray& more) {
    return "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\n" + more;
}

// Private XDG folders: the user's and one system folder.
class Lookup : public ::testing::Test {
protected:
    // Points the lookup at empty folders below dir and writes the programs that the entries will
    // name. The applications folders themselves are not created here; one test relies on the
    // system folder being absent at first.
    void SetUp() override {
        // The old values are taken before the variables are overwritten. qgetenv gives a null
        // array for an unset variable, and TearDown needs that to tell unset from empty.
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) saved.emplace_back(name, qgetenv(name));
        qputenv("XDG_DATA_HOME", (dir.path() + "/home").toUtf8());
        qputenv("XDG_DATA_DIRS", (dir.path() + "/sys").toUtf8());
        user = dir.path() + "/home/applications/";
        system = dir.path() + "/sys/applications/";
        bin = dir.path() + "/bin/";
        // The scripts carry the executable flag and loop without end, so a started one is still
        // running while its process is looked up.
        for (const char* program : {"notes", "viewer", "tryexec-only", "shadowed", "user-copy", "hidden", "quiet"})
            write(bin + program, "#!/bin/sh\nwhile :; do sleep 1; done\n", true);
    }
    // Children are killed and reaped before the environment is put back, so no looping script
    // outlives its test.
    void TearDown() override {
        for (auto& child : children) {
            child->kill();
            child->waitForFinished(5000);
        }
        for (const auto& [name, value] : saved) {
            // A variable that was unset is removed again; putting back a null value with qputenv
            // would leave it set but empty.
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
    }
    // Starts a program that TearDown will stop, and returns its pid once the process shows the
    // expected command line. If that takes longer than 10 seconds the pid is returned all the
    // same, and the caller's own checks decide.
    pid_t start(const QString& program, const QStringList& arguments = {}) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->start(program, arguments);
        EXPECT_TRUE(children.back()->waitForStarted(5000));
        const auto pid = static_cast<pid_t>(children.back()->processId());
        // The kernel shows the new command line only once the exec is through.
        QElapsedTimer waited;
        waited.start();
        // Until the exec, the child still shows this test program's arguments. A binary then has
        // its path at index 0, as in "/bin/sleep 30"; a script has it at index 1, behind
        // "/bin/sh". A list too short for the index gives an empty string, which matches no
        // program.
        while (ProcessTable::arguments(pid).value(0) != program && ProcessTable::arguments(pid).value(1) != program &&
               waited.elapsed() < 10000)
            QThread::msleep(5);
        return pid;
    }
    // Turns a missing entry into nullopt, so found and not found can both be compared in one
    // expectation without dereferencing an empty optional.
    std::optional<QString> idOf(const std::optional<DesktopEntry>& e) const {
        return e ? std::optional<QString>(e->id) : std::nullopt;
    }

    // Declared before children, so it is destroyed after the processes that run scripts from it.
    TempDir dir{QStringLiteral("quorline-lookup-")};
    // The names are string literals, so keeping the bare pointers is enough. A null value records
    // that the variable was unset.
    std::vector<std::pair<const char*, QByteArray>> saved;
    // A QProcess cannot be copied or moved, so the vector holds pointers to them.
    std::vector<std::unique_ptr<QProcess>> children;
    // The three paths end in a slash, so a test only appends the file name.
    QString user, system, bin;
};

TEST_F(Lookup, ProgramsFindTheirEntryByExecOrTryExecAndTheUsersFolderShadowsTheSystems) {
    // The program is neither the first word nor unquoted: the lookup has to step over env and
    // LANG=C, take off the quotes and ignore the option and %U after it.
    write(system + "org.example.Notes.desktop",
          entry("Notes", "Exec=env LANG=C \"" + bin.toUtf8() + "notes\" --new-window %U\n"));
    write(system + "viewer.desktop", entry("Viewer", "Exec=\"" + bin.toUtf8() + "viewer\" --open=%f %i\nIcon=v\n"));
    // The Exec program is not one of the scripts, so tryexec-only can be matched through TryExec
    // alone.
    write(system + "tryexec.desktop",
          entry("Launcher", "Exec=launch-it %u\nTryExec=" + bin.toUtf8() + "tryexec-only\n"));
    // The user's own copy of an entry replaces the system's, program and all.
    write(system + "shadow.desktop", entry("System Copy", "Exec=" + bin.toUtf8() + "shadowed\n"));
    // The same file name gives the same id in both folders, and the user's folder wins. The system
    // copy then no longer counts, so "shadowed" has no entry while "user-copy" finds
    // shadow.desktop.
    write(user + "shadow.desktop", entry("User Copy", "Exec=" + bin.toUtf8() + "user-copy\n"));
    // Hidden=true makes an entry count as absent. NoDisplay=true on the next one leaves it to be
    // found, with the flag reported.
    write(system + "hidden.desktop", entry("Hidden", "Exec=" + bin.toUtf8() + "hidden\nHidden=true\n"));
    write(system + "quiet.desktop", entry("Quiet", "Exec=" + bin.toUtf8() + "quiet\nNoDisplay=true\n"));
    // Names the same program as quiet.desktop but is not of type Application, so the "quiet" case
    // must still yield quiet.desktop.
    write(system + "a-link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nExec=" + bin.toUtf8() + "quiet\n");

    struct Case {
        const char* program;
        std::optional<QString> id;
    };
    // An id of nullopt means that no entry may claim the program.
    const std::vector<Case> cases = {
        // Behind env and its settings, the program env starts.
        {"notes", QStringLiteral("org.example.Notes.desktop")},
        {"viewer", QStringLiteral("viewer.desktop")},
        {"tryexec-only", QStringLiteral("tryexec.desktop")},
        {"shadowed", std::nullopt},
        {"user-copy", QStringLiteral("shadow.desktop")},
        {"hidden", std::nullopt},
        {"quiet", QStringLiteral("quiet.desktop")},
    };
    for (const Case& c : cases) EXPECT_EQ(idOf(DesktopEntry::forProgram(bin + c.program)), c.id) << c.program;
    EXPECT_EQ(DesktopEntry::forProgram(bin + "viewer")->name, "Viewer");
    EXPECT_EQ(DesktopEntry::find("shadow.desktop")->name, "User Copy");
    EXPECT_EQ(DesktopEntry::find("quiet.desktop")->noDisplay, true);
    EXPECT_EQ(DesktopEntry::find("hidden.desktop"), std::nullopt);
    EXPECT_EQ(DesktopEntry::forProgram(dir.path() + "/bin/none"), std::nullopt);
    // A path names an application as a ".desktop" file or as its program.
    EXPECT_EQ(idOf(DesktopEntry::forApplicationPath(system + "viewer.desktop")), "viewer.desktop");
    EXPECT_EQ(idOf(DesktopEntry::forApplicationPath(bin + "viewer")), "viewer.desktop");
    // An entry added later is found without a restart.
    write(system + "late.desktop", entry("Late", "Exec=" + bin.toUtf8() + "hidden\n"));
    // The program had no entry above because hidden.desktop is marked Hidden. The new file must be
    // noticed although lookups have already run, and the hidden entry must not stand in its way.
    EXPECT_EQ(idOf(DesktopEntry::forProgram(bin + "hidden")), "late.desktop");
}

// Checks the process's own program first and its parent second, with the test program itself
// acting as the parent.
TEST_F(Lookup, AProcessIsItsProgramsApplicationOrElseItsParentsAndAScriptCountsForItsInterpreter) {
    write(system + "org.example.Notes.desktop", entry("Notes", "Exec=" + bin.toUtf8() + "notes %u\n"));
    const pid_t notes = start(bin + "notes");
    // The script runs as "/bin/sh <script>": the script is the application.
    ASSERT_EQ(ProcessTable::arguments(notes).value(1), bin + "notes");
    const auto found = DesktopEntry::forPid(notes);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->applicationId(), "org.example.Notes");
    EXPECT_TRUE(found->runsIn(notes));
    // The script is a child of this process, but the relation is not followed downwards: a parent
    // does not run its child's application.
    EXPECT_FALSE(found->runsIn(::getpid()));
    EXPECT_FALSE(found->runsIn(0));

    // This test program has no entry until one names it; then its child
    // (a plain sleep with no entry of its own) belongs to it.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // Sleep has no entry in the private folders, and neither has this program yet, so the first
    // lookup below must come back empty.
    const pid_t child = start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    EXPECT_EQ(DesktopEntry::forPid(child), std::nullopt);
    // The path is quoted because a build folder may contain spaces. The argument after it plays no
    // part in the match.
    write(user + "org.example.Tests.desktop", entry("Tests", "Exec=\"" + self.toUtf8() + "\" --gtest\n"));
    // The pid is the same as before the entry was written: sleep still has no entry of its own, so
    // the answer comes from its parent, this program.
    EXPECT_EQ(idOf(DesktopEntry::forPid(child)), "org.example.Tests.desktop");
    EXPECT_EQ(idOf(DesktopEntry::forPid(::getpid())), "org.example.Tests.desktop");
    // Zero and negative numbers name no single process, so they give no entry rather than that of
    // some other process.
    EXPECT_EQ(DesktopEntry::forPid(0), std::nullopt);
    EXPECT_EQ(DesktopEntry::forPid(-3), std::nullopt);
}

// An interpreter's options and their values are not its script: a value
// naming another application's file lends it no identity.
TEST_F(Lookup, AnInterpretersScriptIsItsFirstArgumentPastItsOptionsAndTheirValues) {
    const QString script = bin + "client.py";
    write(script, "#!/usr/bin/python3\nimport time\ntime.sleep(30)\n", true);
    write(system + "client.desktop", entry("Client", "Exec=" + script.toUtf8() + "\n"));
    // With this entry in place, mistaking an option's value for the script would return
    // viewer.desktop instead of merely finding nothing, so the mistake shows.
    write(system + "viewer.desktop", entry("Viewer", "Exec=" + bin.toUtf8() + "viewer\n"));
    struct Case {
        const char* what;
        QStringList arguments;
        std::optional<QString> id;
    };
    // In "python3 -X <viewer> client.py" the option -X takes the next word as its value, so the
    // script is the third argument. -W takes "ignore" in the same way, while -u takes nothing.
    // After "-" or "-c <command>" the remaining words are arguments to the Python code, so a path
    // there is no script.
    const std::vector<Case> cases = {
        {"an option's value names a program", {"-X", bin + "viewer", script}, QStringLiteral("client.desktop")},
        {"a value that is a word", {"-W", "ignore", "-u", script}, QStringLiteral("client.desktop")},
        {"options end before the script", {"-B", "--", script}, QStringLiteral("client.desktop")},
        {"the script comes from standard input", {"-", bin + "viewer"}, std::nullopt},
        {"a command instead of a script", {"-c", "import time; time.sleep(30)", bin + "viewer"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The process must still be alive when it is looked up. The script and the command sleep
        // for 30 seconds, and with "-" Python waits on the input pipe that QProcess keeps open.
        const pid_t pid = start(QStringLiteral("/usr/bin/python3"), c.arguments);
        EXPECT_EQ(idOf(DesktopEntry::forPid(pid, 0)), c.id) << c.what;
    }
}

// Whatever sits in an applications folder is read only as a small regular
// file: a link to a device, a FIFO or a huge file is passed over, and the
// lookup neither waits nor fills memory.
TEST_F(Lookup, EntriesThatAreNotSmallRegularFilesArePassedOverWithoutWaiting) {
    // Neither symlink nor mkfifo creates parent folders, so the folder has to exist first.
    ASSERT_TRUE(QDir().mkpath(user));
    // Reading this to its end would never finish, since the device supplies zeros without limit.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(user + "zero.desktop").constData()), 0);
    // A plain open for reading would block here until some process opened the FIFO for writing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(user + "fifo.desktop").constData(), 0600), 0);
    // The entry at the front is valid and names "hidden"; one megabyte of '#' follows it. Finding
    // no entry for that program therefore shows that the file was refused for its size, not for
    // its content.
    write(user + "huge.desktop", entry("Huge", "Exec=" + bin.toUtf8() + "hidden\n") + QByteArray(1 << 20, '#'));
    write(user + "org.example.Notes.desktop", entry("Notes", "Exec=" + bin.toUtf8() + "notes\n"));
    // Run where a hang fails the test instead of stalling the run.
    auto found = std::make_shared<std::atomic<int>>(0);
    // The thread is detached and may outlast this function, so it owns copies of the paths and a
    // share of the result. The result is 0 while it runs, 1 when the lookups were right and 2 when
    // they were wrong.
    std::thread([found, notes = bin + "notes", hidden = bin + "hidden"] {
        // Four names lie in the folder, but only the Notes entry may be counted.
        const bool ok = DesktopEntry::forProgram(notes).has_value() && !DesktopEntry::forProgram(hidden).has_value() &&
                        DesktopEntry::all().size() == 1;
        found->store(ok ? 1 : 2);
    }).detach();
    QElapsedTimer waited;
    waited.start();
    while (found->load() == 0 && waited.elapsed() < 20000) QThread::msleep(5);
    if (found->load() == 0) {
        // A thread stuck in a read cannot be joined or stopped, so the whole process ends here.
        // _Exit does not flush stdio buffers, so the failure message has to be flushed first.
        ADD_FAILURE() << "the lookup still runs after 20 s";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_EQ(found->load(), 1);
    // Reading the file directly refuses it as well, so the check does not depend on the folder
    // scan.
    EXPECT_FALSE(DesktopEntry::read(user + "zero.desktop").has_value());

    // The index is kept, yet an entry rewritten in place is seen at once.
    write(user + "org.example.Notes.desktop", entry("Notes", "Exec=" + bin.toUtf8() + "quiet\n"));
    // Both directions matter after the rewrite: "quiet" is now found through the entry, and
    // "notes", which it named before, no longer is.
    EXPECT_EQ(idOf(DesktopEntry::forProgram(bin + "quiet")), "org.example.Notes.desktop");
    EXPECT_FALSE(DesktopEntry::forProgram(bin + "notes").has_value());
    // So is an applications folder that did not exist at the first lookup.
    ASSERT_FALSE(QFileInfo::exists(system));
    // This write creates the system applications folder, which had only been named in
    // XDG_DATA_DIRS during the lookups above.
    write(system + "viewer.desktop", entry("Viewer", "Exec=" + bin.toUtf8() + "viewer\n"));
    EXPECT_EQ(idOf(DesktopEntry::forProgram(bin + "viewer")), "viewer.desktop");
}

TEST_F(Lookup, AWindowIsMatchedByItsApplicationIdThenItsClassThenItsProcess) {
    write(system + "md.obsidian.Obsidian.desktop", entry("Obsidian", "Exec=obsidian %U\nStartupWMClass=obsidian\n"));
    write(system + "org.gnome.Notes.desktop", entry("GNOME Notes", "Exec=gnome-notes\n"));
    write(system + "xterm-notes.desktop",
          entry("Term Notes", "Exec=xterm -class TermNotes\nStartupWMClass=TermNotes\n"));
    // This entry is reachable through the running script's pid, because no window below carries
    // its id or class.
    write(system + "org.example.Notes.desktop", entry("Notes", "Exec=" + bin.toUtf8() + "notes\n"));
    const pid_t notes = start(bin + "notes");

    struct Case {
        const char* what;
        QString gtkId, instanceName, className;
        std::optional<pid_t> pid;
        std::optional<QString> id;
    };
    // Most rows give the other fields values without an entry, so the result shows which field
    // decided. "Whatever" matches nothing, so the first row rests on the GTK id. "org.gnome.Notes"
    // as a class matches an entry without StartupWMClass through its id. In the last row
    // com.example.None has no entry, and the search goes on to the class "obsidian".
    const std::vector<Case> cases = {
        {"GTK application id", "org.gnome.Notes", "gnome-notes", "Whatever", std::nullopt, "org.gnome.Notes.desktop"},
        {"StartupWMClass, any case", "", "obsidian", "Obsidian", std::nullopt, "md.obsidian.Obsidian.desktop"},
        {"a terminal with a class of its own", "", "xterm", "TermNotes", std::nullopt, "xterm-notes.desktop"},
        {"the id as the class", "", "notes", "org.gnome.Notes", std::nullopt, "org.gnome.Notes.desktop"},
        {"the process's program", "", "unknown", "Unknown", notes, "org.example.Notes.desktop"},
        {"nothing", "", "unknown", "Unknown", std::nullopt, std::nullopt},
        {"an unknown application id falls through", "com.example.None", "obsidian", "obsidian", std::nullopt,
         "md.obsidian.Obsidian.desktop"},
    };
    // The windows are filled in by hand, so the matching is tested without real windows.
    for (const Case& c : cases) {
        ClientWindow w;
        w.gtkApplicationId = c.gtkId;
        w.instanceName = c.instanceName;
        w.className = c.className;
        w.pid = c.pid;
        EXPECT_EQ(idOf(DesktopEntry::forWindow(w)), c.id) << c.what;
    }
}

TEST_F(Lookup, IconsComeFromAnAbsolutePathOrTheHicolorFoldersOfTheDataFolders) {
    // The image has the size of the folder it is saved in and of the pixmap requested later, so no
    // scaling is needed to get its colour back.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/sys/icons/hicolor/32x32/apps"));
    ASSERT_TRUE(image.save(dir.path() + "/sys/icons/hicolor/32x32/apps/org.example.Notes.png"));
    ASSERT_TRUE(image.save(dir.path() + "/absolute.png"));
    // The dots belong to the icon's name: the file looked for is org.example.Notes.png, with
    // nothing cut off at the last dot.
    write(system + "org.example.Notes.desktop",
          entry("Notes", "Exec=" + bin.toUtf8() + "notes\nIcon=org.example.Notes\n"));
    write(system + "abs.desktop",
          entry("Abs", "Exec=" + bin.toUtf8() + "viewer\nIcon=" + dir.path().toUtf8() + "/absolute.png\n"));
    write(system + "none.desktop", entry("None", "Exec=" + bin.toUtf8() + "quiet\nIcon=quorline-no-such-icon\n"));
    // A value with a slash that is not an absolute path is neither a file to load nor a theme
    // name, so it gives no icon.
    write(system + "rel.desktop", entry("Rel", "Exec=" + bin.toUtf8() + "hidden\nIcon=icons/x.png\n"));
    EXPECT_FALSE(ApplicationIcon::forPath(system + "org.example.Notes.desktop").isNull());
    EXPECT_FALSE(ApplicationIcon::forPath(bin + "viewer").isNull());  // a program, through its entry
    EXPECT_TRUE(ApplicationIcon::forPath(system + "none.desktop").isNull());
    EXPECT_TRUE(ApplicationIcon::forPath(system + "rel.desktop").isNull());
    EXPECT_TRUE(ApplicationIcon::forPath(dir.path() + "/nothing.desktop").isNull());
    // QPixmap needs a running QGuiApplication, so the test program has to create one before this
    // runs.
    const QImage drawn = ApplicationIcon::forPath(system + "org.example.Notes.desktop").pixmap(32, 32).toImage();
    EXPECT_EQ(QColor(drawn.pixel(16, 16)), QColor(Qt::red));
}

}  // namespace

// A process's parent and the processor time it used, from /proc: a child
// that spins uses more as it runs, a stopped one none, a reaped one has no
// figures at all.
TEST(ProcessTableTest, AProcessesParentAndProcessorTimeAreItsOwn) {
    EXPECT_EQ(ProcessTable::parentPid(::getpid()), ::getppid());
    QProcess spin;
    // The loop uses only shell built-ins and starts no further processes, so the time is charged
    // to this very pid.
    spin.start("sh", {"-c", "while :; do :; done"});
    ASSERT_TRUE(spin.waitForStarted());
    // Kept in a variable because QProcess reports 0 once the child has ended, while the checks at
    // the end still need the old number.
    const pid_t pid = pid_t(spin.processId());
    EXPECT_EQ(ProcessTable::parentPid(pid), ::getpid());
    // Processor time grows in clock ticks, so this may still be zero; the loop below waits for it
    // to grow past this first value.
    const auto first = ProcessTable::cpuSeconds(pid);
    ASSERT_TRUE(first);
    QElapsedTimer waited;
    waited.start();
    while (ProcessTable::cpuSeconds(pid).value_or(0) <= *first && waited.elapsed() < 20000) QThread::msleep(20);
    EXPECT_GT(ProcessTable::cpuSeconds(pid).value_or(0), *first) << "a spinning child uses processor time";
    ::kill(pid, SIGSTOP);
    // The signal may reach a child running on another core a moment later, so the figure to
    // compare with is taken after a pause.
    QThread::msleep(50);
    const auto stopped = ProcessTable::cpuSeconds(pid);
    // Long enough for a child that was still spinning to gain many ticks.
    QThread::msleep(300);
    EXPECT_EQ(ProcessTable::cpuSeconds(pid), stopped) << "a stopped child uses none";
    spin.kill();
    // Killing alone is not enough: until its parent has waited for it, a dead child remains in
    // /proc as a zombie.
    spin.waitForFinished();
    EXPECT_FALSE(ProcessTable::cpuSeconds(pid));
    EXPECT_FALSE(ProcessTable::parentPid(pid));
}
