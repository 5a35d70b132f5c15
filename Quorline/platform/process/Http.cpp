/*
 * Runs one HTTP exchange per call through a fresh libcurl handle and turns the outcome into a
 * plain value. perform() sets up the handle, blocks in curl_easy_perform, and meanwhile the
 * callbacks append to the body and headers of the Response it is about to return. A transport
 * failure empties both again, so a failed reply never carries partial data. send() wraps the same
 * call in a task on the global queue. Setting the cancel flag from another thread ends the
 * exchange through the progress callback.
 */
#include "platform/process/Http.h"

#include <cmath>
#include <curl/curl.h>
#include <mutex>
#include <string>

#include "platform/queues/GlobalQueue.h"

namespace Http {
namespace {

// libcurl takes a returned count other than the one it passed in as a write error and ends the
// transfer, so the whole chunk is reported as taken.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

bool isUrlChar(QChar c) {
    const ushort u = c.unicode();
    if (u <= 0x20 || u >= 0x7f) return false;
    static const char* allowed = "-._~:/?#[]@!$&'()*+,;=%";
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
    for (const char* p = allowed; *p; ++p)
        if (u == static_cast<ushort>(*p)) return true;
    return false;
}

// One header line of a reply; a status line starts the headers afresh (an
// interim "100 Continue" reply leaves only the final reply's headers).
size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<QList<QPair<QByteArray, QByteArray>>*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        headers->clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        headers->append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

// A nonzero return makes libcurl abort the transfer, which perform() then reports as a transport
// failure.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(user);
    return flag->load() ? 1 : 0;
}

bool isHex(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}
}  // namespace

std::optional<QByteArray> Response::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return std::nullopt;
}

bool isValidUrl(const QString& url) {
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://"))) return false;
    const qsizetype hostStart = url.indexOf(QLatin1String("://")) + 3;
    if (hostStart >= url.size() || url[hostStart] == '/') return false;
    for (qsizetype i = 0; i < url.size(); ++i) {
        if (!isUrlChar(url[i])) return false;
        // A percent sign must have two hex digits after it: "%2F" passes, "%2" at the end of the
        // text and "%zz" do not.
        if (url[i] == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2]))) return false;
    }
    return true;
}

void initialize() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Response perform(const Request& request) {
    initialize();
    Response r;
    CURL* curl = curl_easy_init();
    if (!curl) {
        r.transportFailed = true;
        r.error = QStringLiteral("could not start an HTTP exchange");
        return r;
    }
    const QByteArray url = request.url.toUtf8();
    const QByteArray method = request.method.toUtf8();
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // The engine lives on this machine: a proxy from the environment must not
    // carry its traffic elsewhere.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    // libcurl reads a timeout of 0 as no limit at all, so tiny, zero and negative values become 1
    // ms: 0.0004 s is 0.4 ms, rounded up to 1.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1.0, std::ceil(request.timeout * 1000.0))));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
    // Only the web protocols, and never a redirect to somewhere else.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    if (request.cancelled) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.cancelled.get());
    }
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the bytes, so the request must stay unchanged
        // until the transfer ends. The explicit size lets a body hold zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        // Replaces only the method word; the transfer is still made like a POST, with its body,
        // even an empty one.
        if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) headers = curl_slist_append(headers, (h.first + ": " + h.second).constData());
    // curl would otherwise add a form content type to bodies without one.
    if (method != "GET") {
        bool hasType = false;
        for (const auto& h : request.headers)
            hasType = hasType || h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        // A name with a colon and no value tells libcurl to leave that header out.
        if (!hasType) headers = curl_slist_append(headers, "Content-Type:");
    }
    // Leaves out "Expect: 100-continue", so that a larger body is sent without first waiting for
    // the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        r.transportFailed = true;
        // libcurl may leave the error buffer empty; the general text for the code stands in then.
        r.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)).trimmed();
        r.body.clear();
        r.headers.clear();
    } else {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        r.isHttp = status > 0;
        r.status = static_cast<int>(status);
    }
    // The handle refers to this list during the transfer, so it is freed only once that is over.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return r;
}

void send(Request request, std::function<void(const Response&)> done) {
    GlobalQueue::async([request = std::move(request), done = std::move(done)] {
        const Response r = perform(request);
        if (done) done(r);
    });
}

}  // namespace Http
