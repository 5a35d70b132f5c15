#pragma once
// Hands a verified package to the system. Main thread (the hand-over's
// process is watched from the run loop).
//
// In order of preference: `pkexec apt-get install -y ./<package>` where
// PolicyKit and apt exist (the administrator's password is asked by
// PolicyKit; apt installs the dependencies too); else the desktop's package
// installer, the application that opens Debian packages; else the folder is
// shown and the user installs the package by hand.
#include <QString>
#include <QStringList>
#include <functional>

namespace UpdateInstall {

enum class Way { apt, desktopInstaller, showFolder };

struct Plan {
    Way way = Way::showFolder;
    QString program;
    QStringList arguments;
    QString workingDir;
};

// What finds a program on the search path; empty when there is none.
using Which = std::function<QString(const QString&)>;
// What names the desktop entry that opens a MIME type; empty when none.
using MimeDefault = std::function<QString(const QString&)>;

Plan plan(const QString& package, const Which& which, const MimeDefault& mimeDefault);
Plan plan(const QString& package);

struct Outcome {
    bool installed = false;  // the system has installed it (apt only)
    bool handedOver = false; // another program or the user carries on
    QString error;           // what failed, empty when nothing did
};

// Runs the plan; `done` comes once, on the main thread.
void run(const Plan& plan, std::function<void(const Outcome&)> done);

}  // namespace UpdateInstall
