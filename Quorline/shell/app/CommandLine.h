#pragma once
// What the launch arguments ask before anything starts: the usage text or
// the version; a switch nobody reads is passed over, as any other word the
// launch does not know, and named on the terminal. Any thread.
#include <QString>
#include <QStringList>
#include <functional>

namespace CommandLine {

enum class Ask { launch, help, version };

struct Verdict {
    Ask ask = Ask::launch;
    QStringList unknown;  // the switches nobody reads, in order
};

// Scans the arguments after the program name. Words that are not switches
// (a URL from the desktop entry) and the values of "--text", "--voice",
// "--speed" and "--settings" are passed over. `isDeveloperFlag` names the
// developer modes' switches, which are never unknown.
Verdict read(const QStringList& arguments, const std::function<bool(const QString&)>& isDeveloperFlag);

// The usage text, ending in a newline.
QString usage();
// "Quorline <version>", ending in a newline.
QString versionLine();
// The terminal's line for a switch the launch passes over, ending in a newline.
QString ignoredLine(const QString& word);

// Prints what a help or version verdict asks for and returns the exit
// status (0); for a launch, names each unknown switch on standard error
// and returns -1: the launch goes on.
int answer(const Verdict& verdict);

}  // namespace CommandLine
