#pragma once
// What a second launch hands the running instance: its whole command line and
// the launch input it read (standard input is read by the second launch,
// which owns it). Any thread.
#include <QByteArray>
#include <QStringList>
#include <optional>

#include "shell/app/LaunchInput.h"

struct SecondLaunch {
    QStringList arguments;
    LaunchInput input;

    QByteArray encode() const;
    // None for anything that is not a well-formed request.
    static std::optional<SecondLaunch> decode(const QByteArray& bytes);
    // The running instance's socket for this build variant.
    static QString socketPath();
};
