#pragma once
// HTTPS transfers of the update framework through libcurl: the feed into
// memory, a package into a file with progress. Blocking: background threads
// only. Only https is spoken, redirects only to https; the trusted
// certificates are the system's, or the file SSL_CERT_FILE names.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace UpdateTransfer {

struct Limits {
    double connectTimeout = 20;  // seconds to connect and finish the handshake
    double stallTimeout = 30;    // seconds without a byte before giving up
    qint64 maxBytes = 0;         // the most that may arrive; 0: no limit
    double totalTimeout = 0;     // seconds for the whole transfer, a trickle included; 0: none
};

struct Result {
    bool ok = false;
    QString error;  // what failed, for the user; empty when ok
    QByteArray body;  // fetch() only
    qint64 received = 0;
};

// GET into memory.
Result fetch(const QString& url, const Limits& limits, const std::shared_ptr<std::atomic<bool>>& cancelled = {});
// GET into `path` (created or truncated). `progress(received, total)` is
// called on the transfer's thread as bytes arrive; total is 0 when unknown.
Result download(const QString& url, const QString& path, const Limits& limits,
                const std::function<void(qint64, qint64)>& progress,
                const std::shared_ptr<std::atomic<bool>>& cancelled = {});

}  // namespace UpdateTransfer
