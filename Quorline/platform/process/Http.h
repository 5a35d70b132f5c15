#pragma once
// Blocking HTTP exchanges through libcurl, for background threads only, and
// the shared session that runs them on the global queue.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Http {

struct Request {
    QString method = QStringLiteral("GET");
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    double timeout = 60.0;  // seconds for the whole exchange
    // When set, the exchange is aborted as soon as it turns true.
    std::shared_ptr<std::atomic<bool>> cancelled;
};

struct Response {
    // A transport failure (refused, timed out, ...) carries its description.
    bool transportFailed = false;
    QString error;
    bool isHttp = false;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;  // of the final reply, in order
    QByteArray body;
    // The first header of that name (any case), or none.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// An absolute http(s) address made only of the characters an address may
// hold unescaped (no blanks, no control or non-ASCII characters).
bool isValidUrl(const QString& url);
// libcurl's process-wide set-up, once, for every transfer of the process
// (it may not run on two threads at once).
void initialize();
// Runs the exchange on the calling thread; never throws.
Response perform(const Request& request);
// Runs the exchange on the global queue and calls `done` there.
void send(Request request, std::function<void(const Response&)> done);

}  // namespace Http
