// The command line a user types: --help and --version answer and exit without
// starting the application; a switch nobody reads is passed over, as every
// word the launch does not know, and named on the terminal.
#include <QDir>
#include <gtest/gtest.h>

#include "BuildVariant.h"
#include "DevModeRun.h"
#include "shell/app/CommandLine.h"
#include "shell/app/DevModes.h"
#include "support/TempDir.h"

TEST(CommandLine, HelpAndVersionPrintAndExitZero) {
    TempDir home(QStringLiteral("quorline-cli-"));
    const ModeRun help = runMode({"--help"}, home.path());
    EXPECT_EQ(help.status, 0);
    ASSERT_FALSE(help.lines.isEmpty());
    EXPECT_EQ(help.lines.first(), "Usage: Quorline [options]");
    EXPECT_TRUE(help.lines.contains("  --version          show the version and exit"));
    // A launch voice and speed are stored: the usage says so.
    EXPECT_TRUE(help.lines.filter("--voice").join("").contains("remembered"));
    EXPECT_TRUE(help.lines.filter("--speed").join("").contains("remembered"));
    EXPECT_EQ(help.errors, "");
    // The short form answers the same, without starting anything.
    const ModeRun shortHelp = runMode({"-h"}, home.path());
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.lines, help.lines);

    const ModeRun version = runMode({"--version"}, home.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.lines, QStringList{"Quorline " QUORLINE_VERSION});

    // Beside --help, a switch nobody reads changes nothing.
    const ModeRun helpBeside = runMode({"--frobnicate", "--help"}, home.path());
    EXPECT_EQ(helpBeside.status, 0);
    EXPECT_EQ(helpBeside.lines, help.lines);
    // Nothing was started: no settings were written in the test home.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(CommandLine, ValuesAndDeveloperSwitchesAreNotMistakenForOptions) {
    using CommandLine::Ask;
    struct Case {
        QStringList arguments;
        Ask ask;
        QStringList unknown;
    };
    const Case cases[] = {
        {{}, Ask::launch, {}},
        {{"quorline://open"}, Ask::launch, {}},   // a URL from the desktop entry
        {{"--text", "--help"}, Ask::launch, {}},  // the text to read, not a switch
        {{"--voice", "--x", "--speed", "--y"}, Ask::launch, {}},
        {{"--settings", "--home"}, Ask::launch, {}},  // a pane name never starts with "--"
        {{"--settings", "--bogus"}, Ask::launch, {"--bogus"}},
        {{"--text"}, Ask::launch, {}},
        {{"--home", "--connect", "--stdin"}, Ask::launch, {}},
        {{"--halo-png"}, Ask::launch, {}},  // a developer mode without its value
        {{"--bogus", "--help"}, Ask::help, {"--bogus"}},
        {{"--version", "--bogus"}, Ask::version, {"--bogus"}},
        {{"--bogus", "--version", "--frob"}, Ask::version, {"--bogus", "--frob"}},
        {{"--"}, Ask::launch, {}},
        {{"-h"}, Ask::help, {}},
        {{"--text", "-h"}, Ask::launch, {}},  // the text to read
    };
    for (const Case& c : cases) {
        const auto v = CommandLine::read(QStringList{"Quorline"} + c.arguments, &DevModes::isModeFlag);
        EXPECT_EQ(int(v.ask), int(c.ask)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(v.unknown, c.unknown) << c.arguments.join(' ').toStdString();
    }
}
