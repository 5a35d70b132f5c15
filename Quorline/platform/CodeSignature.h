#pragma once
// Code signatures of running processes. This platform has none: a process is
// known only by its executable, so the team, signing identifier and
// certificate chain of every summary are absent, and this application has no
// team of its own.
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
// The running code behind a socket peer (found through the socket when fd is
// 0 or more, else through the pid), with a signature that passed the
// platform's validity check; none when no running code is found.
std::optional<SigningInformation> guest(int fd, std::optional<pid_t> pid);
// The running application's own signing information.
std::optional<SigningInformation> own();
}
