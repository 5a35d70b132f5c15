#pragma once
// The application's one diagnostic log: each line goes to standard error and
// is appended to the log file.
#include <QString>
#include <functional>

namespace Log {
// "Quorline Dev.log" (or "Quorline.log") in the user's log folder, or
// "quorline.log" in a test home.
const QString& url();
// Stamps the message ("yyyy-MM-dd HH:mm:ss.SSS " + message) and writes it.
void write(const QString& message);
// "connect: " + message, to the tap when one is installed, else to write().
void connect(const QString& message);
using Tap = std::function<void(const QString&)>;
Tap connectTap();
void setConnectTap(Tap tap);
// The stamp of a moment given in milliseconds since the epoch, local time,
// Gregorian calendar, ASCII digits whatever the locale.
QString stamp(qint64 msecsSinceEpoch);
}
