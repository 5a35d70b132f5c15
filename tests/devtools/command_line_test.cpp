// The command line a user types: --help and --version answer and exit without
// starting the application; a switch nobody reads is refused with status 2.
#include <QDir>
#include <gtest/gtest.h>

#include "BuildVariant.h"
#include "DevModeRun.h"
#include "shell/app/CommandLine.h"
#include "shell/app/DevModes.h"
#include "support/TempDir.h"

TEST(CommandLine, HelpAndVersionPrintAndExitZeroAnUnknownSwitchExitsTwo) {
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

    const ModeRun unknown = runMode({"--frobnicate"}, home.path());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.lines.isEmpty());
    const QStringList errors = unknown.errors.split('\n');
    ASSERT_GE(errors.size(), 2);
    EXPECT_EQ(errors[0], "Quorline: unknown option --frobnicate");
    EXPECT_EQ(errors[1], "Usage: Quorline [options]");
    // Nothing was started: no settings were written in the test home.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(CommandLine, ValuesAndDeveloperSwitchesAreNotMistakenForOptions) {
    using CommandLine::Ask;
    struct Case {
        QStringList arguments;
        Ask ask;
        const char* word;
    };
    const Case cases[] = {
        {{}, Ask::launch, ""},
        {{"quorline://open"}, Ask::launch, ""},  // a URL from the desktop entry
        {{"--text", "--help"}, Ask::launch, ""},  // the text to read, not a switch
        {{"--voice", "--x", "--speed", "--y"}, Ask::launch, ""},
        {{"--settings", "--home"}, Ask::launch, ""},  // a pane name never starts with "--"
        {{"--settings", "--bogus"}, Ask::unknown, "--bogus"},
        {{"--text"}, Ask::launch, ""},
        {{"--home", "--connect", "--stdin"}, Ask::launch, ""},
        {{"--halo-png"}, Ask::launch, ""},  // a developer mode without its value
        {{"--bogus", "--help"}, Ask::help, ""},
        {{"--version", "--bogus"}, Ask::version, ""},
        {{"--bogus", "--version"}, Ask::unknown, "--bogus"},
        {{"--"}, Ask::launch, ""},
        {{"-h"}, Ask::help, ""},
        {{"--text", "-h"}, Ask::launch, ""},  // the text to read
    };
    for (const Case& c : cases) {
        const auto v = CommandLine::read(QStringList{"Quorline"} + c.arguments, &DevModes::isModeFlag);
        EXPECT_EQ(int(v.ask), int(c.ask)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(v.word, QString::fromLatin1(c.word)) << c.arguments.join(' ').toStdString();
    }
}
