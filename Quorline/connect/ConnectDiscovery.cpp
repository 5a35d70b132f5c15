/*
 * Builds, writes and reads back the small JSON file that announces a running server. The process
 * id ties the steps together: write() stores this process's id, pid() reads whichever id is there
 * now, and removeIfOwn() deletes the file only when the two match.
 */
#include "connect/ConnectDiscovery.h"

#include <QFile>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "connect/ConnectPaths.h"
#include "connect/ConnectRecords.h"
#include "core/Constants.h"
#include "platform/files/BoundedRead.h"

namespace ConnectDiscovery {

QByteArray contents(const QString& socketPath, qint64 pid, const QString& serverVersion, const QDateTime& startedAt) {
    nlohmann::json versions = nlohmann::json::array();
    for (int v : ConnectLimits::versions()) versions.push_back(v);
    const nlohmann::json file{
        {"protocol", ConnectLimits::protocolName().toStdString()},
        {"versions", versions},
        {"socket", socketPath.toStdString()},
        {"pid", pid},
        {"server",
         {{"name", "Quorline"}, {"version", serverVersion.toStdString()}, {"bundleId", kBundleID().toStdString()}}},
        {"startedAt", ConnectDate::format(startedAt).toStdString()},
    };
    return QByteArray::fromStdString(file.dump(2));
}

void write(const QString& file, const QString& socketPath, const QString& serverVersion) {
    ConnectPaths::writeAtomically(contents(socketPath, getpid(), serverVersion, QDateTime::currentDateTimeUtc()), file);
}

std::optional<qint64> pid(const QString& file) {
    // Anyone may put something at the path: a FIFO or a device there is
    // refused without waiting on it.
    const auto bytes = BoundedRead::regularFile(file, 1 << 20);
    if (!bytes) return std::nullopt;
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so fails the next check.
    const nlohmann::json parsed = nlohmann::json::parse(bytes->toStdString(), nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    const auto it = parsed.find("pid");
    // A quoted "42" or a 42.0 is refused; only a JSON integer counts.
    if (it == parsed.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

void removeIfOwn(const QString& file) {
    // An empty optional never equals a number, so a missing or unparsable file is not removed.
    if (pid(file) == qint64(getpid())) QFile::remove(file);
}

}  // namespace ConnectDiscovery
