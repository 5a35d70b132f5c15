#pragma once
// Hands a verified package to the system. Main thread (the hand-over's
// process is watched from the run loop).
//
// In order of preference: where PolicyKit and apt exist, `pkexec
// quorline-update-install <package> <size> <sha256> <signature>`: the
// helper, as root, copies the package into a root-owned folder, checks the
// copy against the update key it was built with and has apt install it by
// its absolute path (PolicyKit asks for the administrator's password under
// the helper's own action; apt installs the dependencies too); else
// the desktop's package installer, the application that opens Debian
// packages; else the folder is shown and the user installs it by hand.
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

// A verified package and the release it was verified against, for the
// helper to check its own copy (with its own key, never one it is given).
struct Package {
    QString path;  // absolute
    qint64 size = 0;
    QByteArray sha256, signature;  // raw bytes
};

// `helper` is the install helper's path (quorline-update-install).
Plan plan(const Package& package, const Which& which, const MimeDefault& mimeDefault, const QString& helper);
Plan plan(const Package& package);

struct Outcome {
    bool installed = false;  // apt installed the checked copy (the helper ended with 0)
    bool handedOver = false; // another program or the user carries on
    QString error;           // what failed, empty when nothing did
};

// Runs the plan; `done` comes once, on the main thread.
void run(const Plan& plan, std::function<void(const Outcome&)> done);

}  // namespace UpdateInstall
