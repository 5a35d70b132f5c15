/*
 * Checks how an issue report is put together, turned into an HTTP request and judged by the reply;
 * the requests are built and inspected here, not sent. One fixed set of inputs feeds both the
 * plain text from body() and subject() and the payload that request() turns into JSON. That JSON
 * is parsed back, so the checks see the fields as they would leave the app. Size limits are tested
 * with payloads that request() must reject by throwing RequestError. The last checks hand status
 * codes and reply bodies straight to outcome().
 */
#include <QStringList>
#include <nlohmann/json.hpp>

#include "core/Constants.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/IssueReportSending.h"
#include "shell/IssueReport.h"

namespace {

using namespace IssueReport;

struct Sent {
    Http::Request request;
    nlohmann::json object;
};

// HTTP header names ignore case, so the lookup does too. The first match wins, and a missing
// header gives a null string, which fails the comparisons with non-empty values below.
QString header(const Http::Request& r, const char* name) {
    for (const auto& [k, v] : r.headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(v);
    return {};
}

QString printed(const nlohmann::json& j) { return QString::fromStdString(j.dump()); }

// A missing key and a value of another type both give a null string. contains() has to run first,
// because operator[] on a const json object must not be given an absent key.
QString stringAt(const nlohmann::json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? QString::fromStdString(j[key].get<std::string>()) : QString();
}

}  // namespace

void issueReportSending() {
    using UnitTests::check;
    const Fields rows = {{"App", "Quorline 0.3.21 (build 0.3.21, release)"}, {"macOS", "15.3.1 (24D70)"}};
    // The outer spaces are bait: the expected body starts at "Dictation" and ends the message at
    // "0.3.20.", with the inner line break kept.
    const QString message = QStringLiteral("  Dictation stopped after the update.\nIt worked in 0.3.20.  ");
    const QString address = QStringLiteral("lumo@example.com");
    const QString log = QStringLiteral("2026-10-16 11:13:16.000 dictation: 17 chars as ko");
    // Compared as one string, so the order of the blocks, the blank lines between them and the
    // final newline all count.
    const QString expected = QStringList{"Dictation stopped after the update.",
                                         "It worked in 0.3.20.",
                                         "",
                                         "Reply to: " + address,
                                         "Topic: dictation",
                                         "",
                                         "-- Diagnostics (no dictated or read-aloud text is included) --",
                                         "App: Quorline 0.3.21 (build 0.3.21, release)",
                                         "macOS: 15.3.1 (24D70)",
                                         "",
                                         "-- Recent log (redacted) --",
                                         log}
                                 .join('\n') +
                             '\n';

    const QString b = body(message, "dictation", address, rows, log);
    check("the body matches the worker's fixture", b == expected, [&] {
        // Backslashes are doubled first; done later, that step would also double the ones added
        // for quotes and newlines.
        return "\"" + QString(b).replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n") + "\"";
    });
    check("the subject matches the worker's fixture",
          subject("dictation", "0.3.21", message) == "Quorline 0.3.21 [dictation]: Dictation stopped after the update.");

    const QString testEndpoint = QStringLiteral("https://reports.invalid/api/report");
    const QString agent = userAgent("0.3.21");
    // A RequestError, an empty body and a body that is not a JSON object all become nullopt, which
    // the callers report as a setup failure. The last argument of parse() turns exceptions off:
    // bad JSON gives a discarded value, and is_object() is false for it.
    auto sent = [&](const Payload& p) -> std::optional<Sent> {
        try {
            Http::Request r = request(p, testEndpoint, agent);
            if (r.body.isEmpty()) return std::nullopt;
            auto j = nlohmann::json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
            if (!j.is_object()) return std::nullopt;
            return Sent{std::move(r), std::move(j)};
        } catch (const RequestError&) {
            return std::nullopt;
        }
    };

    // The address is padded with a space on each side, so the replyTo comparison below also proves
    // that payload() trims it.
    if (auto full = sent(payload(message, "dictation", " " + address + " ", rows, log, "0.3.21"))) {
        const Http::Request& r = full->request;
        const nlohmann::json& j = full->object;
        check("the request is a JSON POST with the app's header",
              r.method == "POST" && r.url == testEndpoint && header(r, "Content-Type") == "application/json" &&
                  header(r, "X-Quorline-Report") == "1");
        check("the user agent starts with the product token the worker wants",
              header(r, "User-Agent").startsWith("Quorline/0.3.21 (Linux; "), [&] { return agent; });
        check("the request times out rather than hanging", r.timeout > 0 && r.timeout <= 30);
        QStringList keys;
        for (auto it = j.begin(); it != j.end(); ++it) keys << QString::fromStdString(it.key());
        keys.sort();
        // Both lists are sorted before they are compared, so order does not matter but one extra
        // or absent key fails the check.
        QStringList want{"topic", "message", "replyTo", "diagnostics", "log", "appVersion"};
        want.sort();
        check("the payload has exactly the worker's fields", keys == want, [&] { return "[" + keys.join(", ") + "]"; });
        check("the payload carries what the form shows",
              stringAt(j, "message") == message.trimmed() && stringAt(j, "replyTo") == address &&
                  stringAt(j, "log") == log && stringAt(j, "diagnostics") == diagnosticsText(rows, std::nullopt),
              [&] { return printed(j); });
    } else {
        UnitTests::setupFailure("the request builds");
    }

    // A reply address of blanks and an absent log must leave their keys out of the JSON, not send
    // them empty.
    const Payload bare = payload("x", "other", "  ", rows, std::nullopt, "0.3.21");
    if (auto plain = sent(bare)) {
        const nlohmann::json& j = plain->object;
        check("no log is sent unless opted in", !j.contains("log"), [&] { return printed(j); });
        check("no reply-to is sent when none was given", !j.contains("replyTo"), [&] { return printed(j); });
    } else {
        UnitTests::setupFailure("a bare request builds");
    }

    // One UTF-16 unit in a QString but three bytes in UTF-8, so a text can keep to a character
    // limit and still be heavy in bytes.
    const QChar ga(0xAC00);
    auto refused = [&](const Payload& p) {
        try {
            (void)request(p, testEndpoint, agent);
            return false;
        } catch (const RequestError&) {
            return true;
        }
    };
    Payload longMessage = bare;
    longMessage.message = QString(maxMessage + 1, ga);
    check("a description over the worker's limit is refused before sending", refused(longMessage));
    // Message and log each sit exactly at their own limit, so it is their combined size that must
    // cause the refusal.
    Payload heavy = bare;
    heavy.message = QString(maxMessage, ga);
    heavy.log = QString(maxLog, ga);
    check("a request over 64 KB is refused before sending", refused(heavy));

    QStringList longLines;
    // 2000 lines of 30 to 33 characters make 66,889 with the newlines between them, and the cut
    // must come off the old end.
    for (int i = 0; i < 2000; ++i) longLines << "2026-10-16 11:13:16.000 line " + QString::number(i);
    const QString cappedLog = capped(longLines.join('\n'));
    check("a long log keeps its newest lines and fits the limit",
          cappedLog.size() <= maxLog && cappedLog.endsWith("line 1999") &&
              !cappedLog.contains("2026-10-16 11:13:16.000 line 0\n"));

    // Runs only in a test home with no override set, since the variable could supply an endpoint
    // of its own.
    if (!qEnvironmentVariableIsSet("QUORLINE_REPORT_URL") && kTestHome()) {
        const auto e = endpoint();
        check("a test run has no report endpoint", !e, [&] { return e ? *e : QStringLiteral("nil"); });
    }

    auto data = [](const char* s) { return std::optional<QByteArray>(QByteArray(s)); };
    check("200 ok:true is sent",
          outcome(200, data(R"({"ok":true,"id":"abc","delivered":true})")) == Outcome::makeSent("abc", true));
    check("stored but not yet mailed still counts as sent",
          outcome(200, data(R"({"ok":true,"id":"abc","delivered":false})")) == Outcome::makeSent("abc", false));
    check("200 without ok:true is a failure", outcome(200, data("<html>")) == Outcome::makeFailed());
    // 429 is also a 4xx, so it has to be told apart from the general refusal, which carries its
    // status code as in the 413 case.
    check("429 is rate limited", outcome(429, std::nullopt) == Outcome::makeRateLimited());
    check("a 4xx is refused", outcome(413, std::nullopt) == Outcome::makeRefused(413));
    check("a 5xx is a failure", outcome(500, std::nullopt) == Outcome::makeFailed());
    check("no response is a failure", outcome(std::nullopt, std::nullopt) == Outcome::makeFailed());
}
