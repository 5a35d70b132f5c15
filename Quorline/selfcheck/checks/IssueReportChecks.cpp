// How an issue report is composed: the facts lines, the user's words, the
// reply-to line, the opt-in log and its redaction, the collected report, the
// mail fallback, the reply address check and the subject.
#include <QUrl>
#include <map>

#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/IssueReportSending.h"
#include "shell/IssueReport.h"

namespace {

using namespace IssueReport;

// Fixed values make the report lines predictable on any machine. For instance, 17179869184 bytes
// is 16 times 2^30 and must print as 16 GB, and isRelease set to false must print as dev.
Facts fixtureFacts() {
    Facts f;
    f.version = "0.3.21";
    f.build = "0.3.21";
    f.isRelease = false;
    f.osVersion = "15.3.1";
    f.osBuild = "24D70";
    f.hwModel = "Mac15,3";
    f.chip = "Apple M3";
    f.arch = "arm64";
    f.memoryBytes = 17179869184ULL;
    f.locale = "en_US";
    f.dictationModel = {ModelState::installed, 574041195, 0};
    f.voiceModels = {{"mlx-community/Kokoro-82M-bf16", 350000000}};
    f.languages = {LanguagePref{"en-US", Provider::kokoro, "bf_emma"}};
    return f;
}

// The mailto query read back: key to percent-decoded value.
std::map<QString, QString> query(const QString& url) {
    std::map<QString, QString> out;
    const QStringList halves = url.split('?', Qt::SkipEmptyParts);
    if (halves.isEmpty()) return out;
    for (const QString& piece : halves.last().split('&', Qt::SkipEmptyParts)) {
        // Splits at the first equals sign, so any later one stays in the value. A piece without
        // one is skipped.
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0) continue;
        const QString key = piece.left(eq);
        const QByteArray raw = piece.mid(eq + 1).toLatin1();
        const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
        const QString value = QString::fromUtf8(bytes);
        // Invalid UTF-8 decodes to replacement characters, which do not encode back to the same
        // bytes. Such a value is left out, and an earlier value under the same key is dropped with
        // it.
        if (value.toUtf8() == bytes) out[key] = value;
        else out.erase(key);
    }
    return out;
}

QString printed(const std::map<QString, QString>& q) {
    QStringList parts;
    for (const auto& [k, v] : q) parts << Describe::quoted(k) + ": " + Describe::quoted(v);
    return "[" + parts.join(", ") + "]";
}

}  // namespace

QL_CHECK_GROUP(issueReport) {
    using UnitTests::check;
    const Fields rows = fields(fixtureFacts());
    const QString a = body("Dictation stopped after the update.", "dictation", "", rows, std::nullopt);
    auto bodyA = [&] { return a; };
    check("report names the app, version, build and variant", a.contains("App: Quorline 0.3.21 (build 0.3.21, dev)"), bodyA);
    check("report names the macOS version and build", a.contains("Linux: 15.3.1 (24D70)"), bodyA);
    check("report names the Mac model and chip", a.contains(QString::fromUtf8("Computer: Mac15,3 · Apple M3 · arm64")), bodyA);
    check("report names the memory", a.contains("Memory: 16 GB"), bodyA);
    check("report lists the dictation model", a.contains("Dictation model: ggml-large-v3-turbo-q5_0.bin"), bodyA);
    check("report lists the voice models", a.contains("Voice models: mlx-community/Kokoro-82M-bf16"), bodyA);
    check("report carries the user's words", a.startsWith("Dictation stopped after the update."));
    check("no reply-to line when none was given", !a.contains("Reply to:"));

    const QString address = QStringLiteral("lumo@example.com");
    // The address is padded with spaces. The check expects it directly after the label, so the
    // leading space has to be trimmed.
    const QString b = body("x", "other", " " + address + " ", rows, std::nullopt);
    check("a reply-to address is carried when given", b.contains("Reply to: " + address));

    check("the log is left out unless opted in", !a.contains("Recent log"));
    const QString c = body("x", "other", "", rows, QStringLiteral("2026-10-16 11:13:11.141 dictation: take started"));
    check("an opted-in log is attached", c.contains("Recent log") && c.contains("dictation: take started"));

    const QString mail = QStringLiteral("lumo.hart@example.org");
    // The sample has straight-quoted text, quoted text in a line with other non-ASCII signs, a
    // home path together with an address, and one harmless line that must come through unchanged.
    const QString log = QStringList{
        "2026-10-16 11:13:13.000 dictation: dropped sound annotation \"secret words\"",
        QString::fromUtf8("2026-10-16 11:13:14.000 live: whisper corrects 1 op(s) — +\"hello there\""),
        "2026-10-16 11:13:15.000 updater: armed (feed file:///Users/lumo/Library/x.xml) " + mail,
        "2026-10-16 11:13:16.000 dictation: 17 chars as ko"}.join('\n');
    // The home folder is passed in, so the result does not depend on the account running the
    // checks.
    const QString red = redact(log, "/Users/lumo");
    auto redDetail = [&] { return red; };
    check("the log never carries quoted text", !red.contains("secret words") && !red.contains("hello there"), redDetail);
    check("the log never carries an email address or the home folder", !red.contains(mail) && !red.contains("/Users/lumo"),
          redDetail);
    check("ordinary log lines survive redaction", red.contains("dictation: 17 chars as ko"), redDetail);
    // Only the content after the time is replaced, so the order and timing of events can still be
    // read from the log.
    check("a removed line keeps its timestamp", red.contains("2026-10-16 11:13:13.000 [line removed"), redDetail);

    // These facts come from the running machine, so only the labels can be checked, not their
    // values.
    const QString collected = body("x", "other", "", fields(collect()), std::nullopt);
    bool every = true;
    for (const char* label : {"App:", "Linux:", "Computer:", "Memory:", "Locale:", "Dictation model:", "Voice models:",
                              "Engine:", "Languages:"}) {
        // The line break before the label and the space after it make sure it opens a line of its
        // own and is not just a word somewhere in the text.
        if (!collected.contains('\n' + QString::fromLatin1(label) + ' ')) {
            every = false;
            break;
        }
    }
    check("the collected report has every section", every, [&] { return collected; });

    // Holds the characters that have a meaning in a URL. Left unencoded, the & would split the
    // body, the ? would start a new half and the # would begin a fragment.
    const QString mailBody = QStringLiteral("a & b + c = d?\nline two #1 100%");
    const std::optional<QString> url = mailtoURL(supportAddress(), "S & T", mailBody);
    if (!url || url->split('?', Qt::SkipEmptyParts).isEmpty()) {
        UnitTests::setupFailure("mailto URL builds");
    } else {
        const auto q = query(*url);
        auto qDetail = [&] { return printed(q); };
        // The key is counted first because at throws when it is missing.
        check("mailto round-trips the subject", q.count("subject") && q.at("subject") == "S & T", qDetail);
        // Mail links write line breaks as CRLF, so the expected text is converted too, on a copy
        // because replace changes the string in place.
        check("mailto round-trips the body with CRLF breaks",
              q.count("body") && q.at("body") == QString(mailBody).replace("\n", "\r\n"), qDetail);
        check("mailto addresses support", url->startsWith("mailto:" + supportAddress() + "?"));
    }

    check("an empty reply-to is allowed", isPlausibleEmail(""));
    check("a malformed reply-to is refused", !isPlausibleEmail("lumo at example"));
    // Only the first line of the user's words belongs in the subject, so "more" after the line
    // break is dropped.
    check("the subject carries version and topic",
          subject("dictation", "0.3.21", "It broke\nmore") == "Quorline 0.3.21 [dictation]: It broke");

    // Runs the sending checks inside this group, after the composing ones.
    issueReportSending();
}
