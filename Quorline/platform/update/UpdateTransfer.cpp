/*
 * Runs one blocking libcurl transfer per call, into memory for fetch() or into a file for
 * download(). Both fill a Sink with the target, the byte limit and the cancel flag and pass it to
 * run(), which sets up the handle and turns the result into a Result. While curl works, write()
 * stores the data and onProgress() reports and watches for cancelling, both through that Sink.
 * Failures come back as text in Result::error.
 */
#include "platform/update/UpdateTransfer.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <curl/curl.h>

#include "platform/process/Http.h"

namespace UpdateTransfer {

namespace {

// The state shared by run() and the two curl callbacks. It holds plain pointers, so what they
// point to must outlive the transfer; the callers keep it on their stack or in their arguments
// while run() blocks.
struct Sink {
    QByteArray* memory = nullptr;
    QFile* file = nullptr;
    qint64 received = 0;
    qint64 maxBytes = 0;
    bool tooLong = false;
    bool writeFailed = false;
    const std::function<void(qint64, qint64)>* progress = nullptr;
    std::atomic<bool>* cancelled = nullptr;
};

// Returning fewer bytes than were offered makes curl abort, and the flag set just before tells
// run() why.
size_t write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const qint64 n = static_cast<qint64>(size * count);
    // Tested before storing, so the limit is not overshot: with a limit of 100 and 90 received, a
    // chunk of 20 is refused whole and `received` stays 90.
    if (sink->maxBytes > 0 && sink->received + n > sink->maxBytes) {
        sink->tooLong = true;
        return 0;
    }
    if (sink->memory) sink->memory->append(data, n);
    if (sink->file && sink->file->write(data, n) != n) {
        sink->writeFailed = true;
        return 0;
    }
    sink->received += n;
    return static_cast<size_t>(n);
}

// A non-zero return aborts the transfer. curl also calls this while no data arrives, so cancelling
// works during a stall.
int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->cancelled && sink->cancelled->load()) return 1;
    // The pointer is null for fetch(), and download() may be given an empty function, so both are
    // tested.
    if (sink->progress && *sink->progress && now > 0) (*sink->progress)(now, total);
    return 0;
}

// Rounds up and gives at least 1, because curl reads 0 as its default or as no limit: 1.5 gives
// 1500 and 0.0004 gives 1.
long millis(double seconds) { return static_cast<long>(std::max(1.0, std::ceil(seconds * 1000.0))); }

Result run(const QString& url, Sink& sink, const Limits& limits) {
    Http::initialize();
    Result r;
    if (!url.startsWith(QLatin1String("https://"))) {
        r.error = QStringLiteral("the address is not https");
        return r;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        r.error = QStringLiteral("no transfer could be started");
        return r;
    }
    char errorText[CURL_ERROR_SIZE] = {0};
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // Keeps curl from using signals for timeouts, which is not safe with transfers on background
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // OpenSSL's own variable for another set of trusted certificates.
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, millis(limits.connectTimeout));
    // A server that accepts but never sends is given up after the stall time.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl takes whole seconds here and 0 would switch the stall check off, so 0.4 becomes 1.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, std::lround(limits.stallTimeout)));
    // A server that sends a byte now and then is still given up in the end.
    if (limits.totalTimeout > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, millis(limits.totalTimeout));
    // Makes a status of 400 or above a failure, so that an error page is not taken for the feed or
    // the package.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorline-Updater");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Progress calls are off by default; without this line neither progress nor cancelling would
    // work.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    const CURLcode code = curl_easy_perform(curl);
    r.received = sink.received;
    // The Sink's flags are asked before the curl code, because both cases reach curl as the same
    // general write error.
    if (code == CURLE_OK) {
        r.ok = true;
    } else if (sink.tooLong) {
        r.error = QStringLiteral("the server sent more than expected");
    } else if (sink.writeFailed) {
        r.error = QStringLiteral("the download could not be written to disk");
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        r.error = QStringLiteral("cancelled");
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        r.error = QStringLiteral("the server did not answer in time");
    } else {
        // curl does not fill the buffer for every error, hence the fallback to the code's general
        // text.
        r.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)).trimmed();
    }
    curl_easy_cleanup(curl);
    return r;
}

}  // namespace

Result fetch(const QString& url, const Limits& limits, const std::shared_ptr<std::atomic<bool>>& cancelled) {
    QByteArray body;
    Sink sink;
    sink.memory = &body;
    sink.maxBytes = limits.maxBytes;
    sink.cancelled = cancelled.get();
    Result r = run(url, sink, limits);
    // The body is handed over only on success, so a partial feed does not reach the caller.
    if (r.ok) r.body = std::move(body);
    return r;
}

Result download(const QString& url, const QString& path, const Limits& limits,
                const std::function<void(qint64, qint64)>& progress,
                const std::shared_ptr<std::atomic<bool>>& cancelled) {
    // The file is created or emptied before the address is checked, and a failed transfer leaves
    // what had arrived at `path`.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Result r;
        r.error = "the download could not be written to " + path;
        return r;
    }
    Sink sink;
    sink.file = &file;
    sink.maxBytes = limits.maxBytes;
    sink.progress = &progress;
    sink.cancelled = cancelled.get();
    Result r = run(url, sink, limits);
    file.close();
    return r;
}

}  // namespace UpdateTransfer
