// How an issue report leaves the machine: the mail and clipboard texts, the
// JSON request for the report service and the reading of its answer.
#include "shell/IssueReport.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <nlohmann/json.hpp>

#include "ServiceSettings.h"
#include "core/Constants.h"
#include "core/L10n.h"
#include "platform/process/Http.h"
#include "platform/queues/MainQueue.h"
#include "platform/text/IcuRegex.h"

namespace IssueReport {
namespace {

QString trimmed(const QString& s) { return s.trimmed(); }

// Bytes of the UTF-8 form, all but the unreserved ones percent-encoded.
QString percentEncoded(const QString& text) {
    // Collapsing CRLF to LF first keeps the next step from turning an existing "\r\n" into
    // "\r\r\n". With mixed input every line break ends up as one CRLF, encoded as "%0D%0A".
    QString crlf = text;
    crlf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    QString out;
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : crlf.toUtf8()) {
        // Plain char may be signed; the cast keeps bytes above 127 positive, so the shift below
        // stays inside the hex table. "é" is the bytes C3 A9 and comes out as "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += QChar(c);
        } else {
            out += '%';
            out += QChar(hex[c >> 4]);
            out += QChar(hex[c & 15]);
        }
    }
    return out;
}

// Judges the URL by its text alone, without a name lookup. Anything without "://" counts as not
// loopback.
bool isLoopbackHost(const QString& url) {
    const qsizetype start = url.indexOf(QLatin1String("://"));
    if (start < 0) return false;
    QString rest = url.mid(start + 3);
    rest = rest.left(rest.indexOf('/') < 0 ? rest.size() : rest.indexOf('/'));
    if (rest.contains('@')) return false;
    QString host;
    // An IPv6 literal contains colons itself, so it is cut at the bracket and not at the port's
    // colon: "[::1]:8080" gives "::1".
    if (rest.startsWith('[')) {
        host = rest.mid(1, rest.indexOf(']') - 1);
    } else {
        host = rest.section(':', 0, 0);
    }
    if (host == QLatin1String("localhost") || host == QLatin1String("::1")) return true;
    static const IcuRegex v4(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    return v4.matchesEntirely(host);
}

}  // namespace

QString supportAddress() { return QStringLiteral(QUORLINE_SUPPORT_ADDRESS); }

std::vector<Topic> topics() {
    return {{"dictation", L("Dictation")},
            {"read-aloud", L("Read aloud")},
            {"setup", L("Setup or downloads")},
            {"other", L("Something else")}};
}

// The log goes into the diagnostics text here, so the mail or clipboard text carries everything in
// one piece; payload() keeps the two apart.
QString body(const QString& message, const QString& topic, const QString& replyTo, const Fields& fields,
             const std::optional<QString>& log) {
    QString text = trimmed(message) + "\n\n";
    if (const QString reply = trimmed(replyTo); !reply.isEmpty()) text += "Reply to: " + reply + "\n";
    text += "Topic: " + topic + "\n\n";
    text += "-- Diagnostics (no dictated or read-aloud text is included) --\n";
    text += diagnosticsText(fields, log);
    text += "\n";
    return text;
}

QString subject(const QString& topic, const QString& version, const QString& message) {
    // Trimming before taking the first line keeps leading blank lines from producing an empty
    // summary.
    QString first = trimmed(message).section('\n', 0, 0);
    // 60 user-perceived characters at most: the first 57 and an ellipsis.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, first);
    int count = 0;
    qsizetype cut57 = -1;
    while (graphemes.toNextBoundary() >= 0) {
        ++count;
        if (count == 57) cut57 = graphemes.position();
    }
    // A count above 60 means the 57th boundary was passed, so cut57 is set. A line of 60
    // characters stays whole; one of 61 becomes 57 plus the ellipsis. Cutting at a grapheme
    // boundary never splits a surrogate pair or a combining sequence.
    if (count > 60) first = first.left(cut57) + QChar(0x2026);
    QString s = "Quorline " + version + " [" + topic + "]";
    if (!first.isEmpty()) s += ": " + first;
    return s;
}

QString clipboardText(const QString& subjectText, const QString& bodyText) {
    return "To: " + supportAddress() + "\nSubject: " + subjectText + "\n\n" + bodyText;
}

std::optional<QString> mailtoURL(const QString& to, const QString& subjectText, const QString& bodyText) {
    // The address is inserted unencoded, so one holding characters that would end or split it is
    // refused. Subject and body need no such check, because percentEncoded() turns their "&" into
    // "%26".
    if (to.isEmpty() || to.contains(QRegularExpression(QStringLiteral("[\\s?&#]")))) return std::nullopt;
    return "mailto:" + to + "?subject=" + percentEncoded(subjectText) + "&body=" + percentEncoded(bodyText);
}

bool isPlausibleEmail(const QString& text) {
    const QString t = trimmed(text);
    // The reply address is optional: a blank one passes here, and body() and payload() then leave
    // it out.
    if (t.isEmpty()) return true;
    static const IcuRegex address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return address.matchesEntirely(t);
}

// An override counts only outside the release variant and is looked at before the test home. An
// empty one is treated as unset.
std::optional<QString> endpointFor(bool release, const std::optional<QString>& override,
                                   const std::optional<QString>& testHome) {
    if (!release && override && !override->isEmpty()) {
        const QString& url = *override;
        // An unusable override gives no endpoint at all; it does not fall back to the built-in
        // service.
        if (!Http::isValidUrl(url)) return std::nullopt;
        // Reports leave this machine only encrypted.
        if (url.startsWith(QLatin1String("http://")) && !isLoopbackHost(url)) return std::nullopt;
        return url;
    }
    // Under a test home without an override there is no address, so a test run does not get the
    // built-in service.
    if (testHome) return std::nullopt;
    return QStringLiteral("https://" QUORLINE_REPORT_HOST "/api/report");
}

std::optional<QString> endpoint() {
    std::optional<QString> override;
    if (qEnvironmentVariableIsSet("QUORLINE_REPORT_URL")) override = qEnvironmentVariable("QUORLINE_REPORT_URL");
    return endpointFor(kIsReleaseVariant(), override, kTestHome());
}

Payload payload(const QString& message, const QString& topic, const QString& replyTo, const Fields& fields,
                const std::optional<QString>& log, const QString& version) {
    Payload p;
    p.topic = topic;
    p.message = trimmed(message);
    if (const QString reply = trimmed(replyTo); !reply.isEmpty()) p.replyTo = reply;
    // The log is withheld from the diagnostics because it travels in its own field; otherwise it
    // would be sent twice and count against maxDiagnostics too.
    p.diagnostics = diagnosticsText(fields, std::nullopt);
    p.log = log;
    p.appVersion = version;
    return p;
}

QString userAgent(const QString& version) {
    // A header value must stay on one line and out of the comment's brackets.
    QString distribution = systemVersion();
    distribution.replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f();]")), QStringLiteral(" "));
    // Collapses the spaces left by the replacement: "Debian (12); x" becomes "Debian 12 x". A name
    // made only of replaced characters ends up empty and is sent as "unknown".
    distribution = distribution.simplified();
    if (distribution.isEmpty()) distribution = QStringLiteral("unknown");
    return "Quorline/" + version + " (Linux; " + distribution + "; " + (kIsReleaseVariant() ? "release" : "dev") + ")";
}

QByteArray encode(const Payload& p) {
    nlohmann::json j = nlohmann::json::object();  // std::map: sorted keys
    j["topic"] = p.topic.toStdString();
    j["message"] = p.message.toStdString();
    // An absent optional leaves its key out of the object instead of writing null.
    if (p.replyTo) j["replyTo"] = p.replyTo->toStdString();
    j["diagnostics"] = p.diagnostics.toStdString();
    if (p.log) j["log"] = p.log->toStdString();
    j["appVersion"] = p.appVersion.toStdString();
    const std::string text = j.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Http::Request request(const Payload& p, const QString& to, const QString& agent) {
    // These sizes are UTF-16 units, and a text exactly at its limit passes.
    if (p.message.size() > maxMessage || p.diagnostics.size() > maxDiagnostics || (p.log && p.log->size() > maxLog))
        throw RequestError(RequestError::tooLong, "the report is over a limit");
    QByteArray encoded;
    try {
        encoded = encode(p);
    } catch (const nlohmann::json::exception& e) {
        throw RequestError(RequestError::encoding, e.what());
    }
    // The byte limit needs its own check, since UTF-8 and JSON escapes can make the text grow: a
    // log of 32000 three-byte characters is within maxLog but takes 96000 bytes.
    if (encoded.size() > maxRequestBytes) throw RequestError(RequestError::tooLong, "the report is over 64 KiB");
    Http::Request r;
    r.method = QStringLiteral("POST");
    r.url = to;
    r.timeout = 20.0;
    r.body = encoded;
    r.headers = {{"Content-Type", "application/json"}, {"X-Quorline-Report", "1"}, {"User-Agent", agent.toUtf8()}};
    return r;
}

// The task, the request and both callbacks share one flag. Dropping the returned task therefore
// does not cancel the send; only cancel() does.
std::shared_ptr<Task> send(Http::Request r, std::function<void(const Outcome&)> completion) {
    auto task = std::make_shared<Task>();
    r.cancelled = task->flag();
    auto flag = task->flag();
    Http::send(std::move(r), [flag, completion = std::move(completion)](const Http::Response& response) {
        const std::optional<int> status = response.isHttp ? std::optional<int>(response.status) : std::nullopt;
        // After a transport failure the body is withheld, so even a status of 200 is then not
        // reported as sent.
        const Outcome o = outcome(status, response.transportFailed ? std::nullopt : std::optional(response.body));
        MainQueue::async([flag, completion, o] {
            // The flag is read on the main queue just before the call, so a cancel() made there
            // while this block is still waiting also suppresses the completion.
            if (!flag->load() && completion) completion(o);
        });
    });
    return task;
}

Outcome outcome(std::optional<int> status, const std::optional<QByteArray>& data) {
    if (!status) return Outcome::makeFailed();
    // Must come before the 4xx range below, which would otherwise report 429 as refused.
    if (*status == 429) return Outcome::makeRateLimited();
    if (*status == 200 && data) {
        // With exceptions turned off, malformed JSON yields a discarded value. That is not an
        // object, so the answer falls through to failed.
        const auto j = nlohmann::json::parse(data->constData(), data->constData() + data->size(), nullptr, false);
        if (j.is_object() && j.contains("ok") && j["ok"].is_boolean() && j["ok"].get<bool>()) {
            const QString id = j.contains("id") && j["id"].is_string()
                                   ? QString::fromStdString(j["id"].get<std::string>())
                                   : QString();
            // Only an explicit false counts as undelivered; a missing or non-boolean field is
            // taken as true.
            const bool delivered = !(j.contains("delivered") && j["delivered"].is_boolean()) || j["delivered"].get<bool>();
            return Outcome::makeSent(id, delivered);
        }
    }
    // A 404 becomes refused with its status, while a 500, a redirect or a 200 without a true "ok"
    // ends as failed.
    if (*status >= 400 && *status <= 499) return Outcome::makeRefused(*status);
    return Outcome::makeFailed();
}

QString describe(const Outcome& o) {
    switch (o.kind) {
    case Outcome::sent: return "sent(id: " + o.id + ", delivered: " + (o.delivered ? "true" : "false") + ")";
    case Outcome::refused: return "refused(status: " + QString::number(o.status) + ")";
    case Outcome::rateLimited: return QStringLiteral("rateLimited");
    case Outcome::failed: return QStringLiteral("failed");
    }
    return {};
}

}  // namespace IssueReport
