// Exec lines split by the desktop-entry rules, and the default handler of a
// scheme from the mimeapps lists.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "platform/desktop/DesktopEntry.h"
#include "platform/x11/ClientWindows.h"
#include "support/TempDir.h"

namespace {

// An argv of nullopt means the line must be refused as a whole, not split as far as possible.
struct ExecCase {
    const char* exec;
    std::optional<QStringList> argv;
};

TEST(DesktopEntryExec, SplitsQuotesEscapesAndFieldCodes) {
    // Holds characters a shell would act on, and spaces. It must come out as one unchanged
    // argument wherever a field code stands for it.
    const QString url = QStringLiteral("s://h/p?a=1&b=$(rm -rf ~)");
    const std::vector<ExecCase> cases = {
        {"app %u", QStringList{"app", url}},
        {"app %U --flag", QStringList{"app", url, "--flag"}},
        {"\"/opt/My App/bin\" %u", QStringList{"/opt/My App/bin", url}},
        {"app \"a \\\"b\\\" \\\\ \\$ \\`\"", QStringList{"app", "a \"b\" \\ $ `"}},
        {"app --url=%u", QStringList{"app", "--url=" + url}},
        {"app 100%% %f", QStringList{"app", "100%", url}},
        {"app %d %n %v %m", QStringList{"app", "", "", "", ""}},
        {"app %c %k", QStringList{"app", "Name", "/e.desktop"}},
        {"  app   %u  ", QStringList{"app", url}},
        {"app \"unterminated", std::nullopt},
        {"app \"bad \\q escape\"", std::nullopt},
        {"", std::nullopt},
        {"%u", QStringList{url}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopEntry::commandLine(QString::fromUtf8(c.exec), url, {}, "Name", "/e.desktop"), c.argv)
            << c.exec;
    // %i becomes two arguments only when the entry has an icon.
    EXPECT_EQ(DesktopEntry::commandLine("app %i %u", url, "notes"), (QStringList{"app", "--icon", "notes", url}));
    // Without an icon %i leaves nothing behind, not even an empty argument.
    EXPECT_EQ(DesktopEntry::commandLine("app %i %u", url), (QStringList{"app", url}));
}

TEST(DesktopEntryExec, ProgramIsAnExecutableFileOnThePath) {
    // A bare name is searched for on the PATH and its links are resolved, so both sides name the
    // real file even where /bin/sh is a link.
    EXPECT_EQ(DesktopEntry::programPath({"sh"}), QFileInfo("/bin/sh").canonicalFilePath());
    // A name with a slash is not looked up on the PATH, and a relative one is refused.
    EXPECT_EQ(DesktopEntry::programPath({"relative/sh"}), std::nullopt);
    TempDir dir;
    QFile plain(dir.file("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The file exists and can be read, but without an execute bit it is no program.
    QFile::setPermissions(plain.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(DesktopEntry::programPath({plain.fileName()}), std::nullopt);
    EXPECT_EQ(DesktopEntry::programPath({"quorline-no-such-program"}), std::nullopt);
}

// ASSERT_TRUE needs a function returning void, and a failure leaves this helper, not the test that
// called it.
void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Builds up one scheme's handlers from the weakest source to the strongest, so each new file has
// to overrule the answer before it. The order of the writes is therefore part of the test.
TEST(DesktopEntryHandlers, DefaultsThenAssociationsThenDeclaredTypes) {
    TempDir dir;
    const QByteArray data = qgetenv("XDG_DATA_HOME"), config = qgetenv("XDG_CONFIG_HOME"),
                     dataDirs = qgetenv("XDG_DATA_DIRS"), configDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_DIRS", (dir.path() + "/sys").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (dir.path() + "/etc").toUtf8());
    const QString apps = dir.path() + "/data/applications/";
    // The name doubles as the program, which is why the chosen entry's Exec is expected to be
    // "chosen %u".
    auto entry = [](const QString& name, const QString& mime, bool hidden = false) {
        return "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + name.toUtf8() +
               " %u\nMimeType=" + mime.toUtf8() + ";\n" + (hidden ? "Hidden=true\n" : "");
    };
    write(apps + "declared.desktop", entry("declared", "x-scheme-handler/zz"));
    EXPECT_EQ(DesktopEntry::defaultHandler("zz")->id, "declared.desktop");
    write(apps + "added.desktop", entry("added", "text/plain"));
    // The entry does not declare the scheme itself; this association alone puts it ahead of
    // declared.desktop.
    write(dir.path() + "/etc/mimeapps.list", "[Added Associations]\nx-scheme-handler/zz=added.desktop;\n");
    EXPECT_EQ(DesktopEntry::defaultHandler("zz")->id, "added.desktop");
    write(apps + "gone.desktop", entry("gone", "text/plain", true));
    write(apps + "chosen.desktop", entry("chosen", "text/plain"));
    // The list is tried from the left: missing.desktop has no file, gone.desktop is hidden, so
    // chosen.desktop is the first one usable.
    write(dir.path() + "/config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/zz=missing.desktop;gone.desktop;chosen.desktop;\n");
    // Schemes are compared without regard to case, so "ZZ" finds what was listed for "zz".
    const auto chosen = DesktopEntry::defaultHandler("ZZ");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, "chosen.desktop");
    EXPECT_EQ(chosen->exec, "chosen %u");
    // Replaces the user's list, so the default is gone too. The removals cancel both the
    // association in the system's list and the type an entry declares itself, which leaves no
    // handler.
    write(dir.path() + "/config/mimeapps.list",
          "[Removed Associations]\nx-scheme-handler/zz=added.desktop;declared.desktop;\n");
    EXPECT_EQ(DesktopEntry::defaultHandler("zz"), std::nullopt);
    // An id is a name within the applications folders and may not climb out of them.
    EXPECT_EQ(DesktopEntry::find("../x.desktop"), std::nullopt);
    // A client's program, or the bundle it lies in, finds its entry and icon.
    QDir().mkpath(dir.path() + "/Apps/Tool.app/Contents/MacOS");
    const QString tool = dir.path() + "/Apps/Tool.app/Contents/MacOS/tool";
    write(tool, "#!/bin/sh\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write(apps + "tool.desktop",
          "[Desktop Entry]\nType=Application\nName=Tool\nIcon=tool-icon\nExec=\"" + tool.toUtf8() + "\" %u\n");
    EXPECT_EQ(DesktopEntry::forProgram(tool)->icon, "tool-icon");
    // The entry names a program inside the bundle, so the .app folder stands for it. The folder
    // above also contains that program but is no bundle, so it matches nothing.
    EXPECT_EQ(DesktopEntry::forProgram(dir.path() + "/Apps/Tool.app")->id, "tool.desktop");
    EXPECT_EQ(DesktopEntry::forProgram(dir.path() + "/Apps"), std::nullopt);
    EXPECT_EQ(DesktopEntry::forProgram("/"), std::nullopt);
    qputenv("XDG_DATA_HOME", data);
    qputenv("XDG_CONFIG_HOME", config);
    qputenv("XDG_DATA_DIRS", dataDirs);
    qputenv("XDG_CONFIG_DIRS", configDirs);
}

// Windows are matched to their entry by WM_CLASS, as taskbars do.
TEST(DesktopEntryWindows, StartupWMClassOrElseTheIdNamesTheWindowsClass) {
    TempDir dir;
    write(dir.path() + "/chromium.desktop",
          "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %U\nStartupWMClass=chromium\n");
    write(dir.path() + "/org.example.Notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n");
    // The files are read by path, so no XDG variable has to be changed.
    const auto browser = DesktopEntry::read(dir.path() + "/chromium.desktop");
    const auto notes = DesktopEntry::read(dir.path() + "/org.example.Notes.desktop");
    ASSERT_TRUE(browser && notes);
    const auto window = [](const char* instanceName, const char* className) {
        ClientWindow w;
        w.instanceName = instanceName;
        w.className = className;
        return w;
    };
    // Either half of WM_CLASS may match and case is ignored, but the whole name must agree:
    // "chromium-other" is refused below.
    EXPECT_TRUE(window("chromium", "Chromium").hasClass(browser->windowClass()));
    EXPECT_TRUE(window("", "CHROMIUM").hasClass(browser->windowClass()));
    EXPECT_FALSE(window("chromium-other", "Other").hasClass(browser->windowClass()));
    // Without a StartupWMClass the class is the id without ".desktop", here org.example.Notes.
    EXPECT_TRUE(window("notes", "org.example.Notes").hasClass(notes->windowClass()));
    EXPECT_FALSE(window("", "").hasClass(notes->windowClass()));
    // Two empty names do not count as equal; otherwise a window without a class would match an
    // empty class.
    EXPECT_FALSE(window("", "").hasClass(QString()));
}

}  // namespace
