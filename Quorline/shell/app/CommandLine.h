#pragma once
// What the launch arguments ask before anything starts: the usage text, the
// version, or a refusal of a switch nobody reads. Any thread.
#include <QString>
#include <QStringList>
#include <functional>

namespace CommandLine {

enum class Ask { launch, help, version, unknown };

struct Verdict {
    Ask ask = Ask::launch;
    QString word;  // the unknown switch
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

// Prints what a help, version or unknown verdict asks for and returns the
// exit status (0, 0, 2); -1 for a launch, which prints nothing.
int answer(const Verdict& verdict);

}  // namespace CommandLine
