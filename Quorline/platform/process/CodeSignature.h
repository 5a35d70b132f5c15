#pragma once
// Code signatures of running processes. This platform has none; what stands
// in for them is where a program lives and who owns it:
// - this application's own helpers (the browser bridge, the Safari host
//   program) are recognised by the real path of their executable inside
//   this install and by running as this user, under the local team;
// - a known browser's main program at its vendor's or Debian's install path
//   is recognised when the file and every folder above it belong to root and
//   nobody else may write them, under the system team.
// Every other process is known only by its executable: no team, no signing
// identifier, no certificates. Any thread; nothing is cached.
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

struct SigningInformation {
    std::optional<QString> teamIdentifier;
    std::optional<QString> identifier;
    std::optional<QString> mainExecutable;
    // Subject summaries of the certificate chain, leaf first.
    QStringList certificateSummaries;
};

namespace CodeSignature {
// The team of this application and its own helpers.
const QString& localTeam();
// The team of programs installed by the system as root.
const QString& systemTeam();

// The running code behind a socket peer (found through the socket when fd is
// 0 or more, else through the pid); none when no running code is found.
std::optional<SigningInformation> guest(int fd, std::optional<pid_t> pid);
// The running application's own signing information.
std::optional<SigningInformation> own();

// The rules behind guest(), on their inputs.
// The identifier of one of our helpers at that real path, run by that user.
std::optional<QString> ownHelperIdentifier(const QString& executable, uid_t owner);
// The identifier and maker of a known browser at that real path, when the
// path is root's alone.
std::optional<std::pair<QString, QString>> systemBrowser(const QString& executable);
bool isRootsAlone(const QString& path);
}
