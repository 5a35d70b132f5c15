// Issue reports sent to a report service of the test's own on 127.0.0.1,
// through the real libcurl exchange and the real form.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Log.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/files/Folders.h"
#include "platform/queues/RunLoop.h"
#include "shell/IssueReport.h"
#include "shell/IssueReportWindow.h"
#include "support/LoopbackServer.h"
#include "support/TestHome.h"

namespace {

// The registration is a side effect of this initialiser, which runs before main(); nothing reads
// the pointer itself.
[[maybe_unused]] auto* home = testhome::registerHome("quorline-issue-report-home-");

using IssueReport::Outcome;

// The service's answer to a delivered report.
const QByteArray kDelivered = R"({"ok":true,"id":"r-1","delivered":true})";

// With exceptions switched off, a malformed body gives a discarded value. Callers check
// is_object() first, so bad JSON fails a check instead of throwing.
nlohmann::json parsed(const QByteArray& body) {
    return nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

// One send through the real exchange; the outcome as the main queue hands it over.
std::optional<Outcome> sendTo(const QString& url, const IssueReport::Payload& p, double wait = 10) {
    // The callback writes into this local variable, so the wait has to be longer than the exchange
    // can take. A timeout is returned as nullopt, distinct from any Outcome the service can cause.
    std::optional<Outcome> got;
    IssueReport::send(IssueReport::request(p, url, IssueReport::userAgent("0.3.21")),
                      [&](const Outcome& o) { got = o; });
    // The outcome is delivered on this thread's queue, so the loop has to turn for it to arrive.
    RunLoop::spinUntil([&] { return got.has_value(); }, wait);
    return got;
}

// The newline after the message and the spaces around the address are deliberate: the request has
// to carry both trimmed. Without an argument the payload has no log.
IssueReport::Payload samplePayload(std::optional<QString> log = std::nullopt) {
    return IssueReport::payload("Dictation stopped.\n", "dictation", " lumo@example.com ",
                                {{"App", "Quorline 0.3.21 (build 0.3.21, dev)"}}, std::move(log), "0.3.21");
}

TEST(IssueReportSending, RequestReachesTheServiceAsTheFormatSays) {
    LoopbackServer server;
    server.answer(200, kDelivered);
    const auto outcome = sendTo(server.url("/api/report"), samplePayload());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, Outcome::makeSent("r-1", true));
    const auto got = server.exchanges();
    // Fatal, since the first exchange is read next; it also shows that one send makes one request.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/api/report");
    EXPECT_EQ(got[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(got[0].headers.value("x-quorline-report"), "1");
    EXPECT_TRUE(got[0].headers.value("user-agent").startsWith("Quorline/0.3.21 (Linux; ")) << got[0].headers.value("user-agent").constData();
    EXPECT_FALSE(got[0].headers.contains("cookie"));
    // Sorted keys, slashes as they are, no log and no nulls.
    EXPECT_EQ(got[0].body.left(14), R"({"appVersion":)");
    const auto j = parsed(got[0].body);
    ASSERT_TRUE(j.is_object());
    // The five are appVersion, diagnostics, message, replyTo and topic. An absent log is left out
    // as a key, not sent as null.
    EXPECT_EQ(j.size(), 5u) << got[0].body.constData();
    EXPECT_FALSE(j.contains("log"));
    EXPECT_EQ(j["message"], "Dictation stopped.");
    EXPECT_EQ(j["replyTo"], "lumo@example.com");
    EXPECT_EQ(j["topic"], "dictation");
    // A diagnostics row becomes "label: value".
    EXPECT_EQ(j["diagnostics"], "App: Quorline 0.3.21 (build 0.3.21, dev)");
}

TEST(IssueReportSending, AnOptedInLogTravelsRedacted) {
    const QString homePath = Folders::home();
    // Nothing may have been logged yet, so the folder might not exist and the open below would
    // fail.
    QDir().mkpath(QFileInfo(Log::url()).absolutePath());
    QFile log(Log::url());
    // Truncating drops earlier lines, so the excerpt can be compared as a whole.
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    log.write(("2026-10-16 11:13:10.000 models: cache at " + homePath + "/models/x\n"
               "2026-10-16 11:13:11.000 sync: account lumo.hart@example.org token=abc123 Password: hunter2\n"
               "2026-10-16 11:13:12.000 dictation: typed \"private words\"\n"
               "2026-10-16 11:13:13.000 engine: session 0123456789abcdef0123456789abcdef\n"
               "\n"
               "2026-10-16 11:13:14.000 dictation: take started\n")
                  .toUtf8());
    log.close();
    const std::optional<QString> excerpt = IssueReport::recentLog();
    ASSERT_TRUE(excerpt);

    LoopbackServer server;
    server.answer(200, kDelivered);
    // The excerpt goes through the whole exchange, so what is checked is the text the service
    // received, not just what recentLog() returned.
    ASSERT_TRUE(sendTo(server.url("/api/report"), samplePayload(excerpt)));
    const auto got = server.exchanges();
    ASSERT_EQ(got.size(), 1u);
    const auto j = parsed(got[0].body);
    ASSERT_TRUE(j.is_object() && j.contains("log"));
    const QString sent = QString::fromStdString(j["log"].get<std::string>());
    // The home path shrinks to ~, and the address, the token, the password and the 32-digit hex id
    // are each replaced in place. The line with quoted text loses everything after its timestamp,
    // since the words could be dictated. The blank line and the final newline vanish, so six lines
    // become five.
    EXPECT_EQ(sent, "2026-10-16 11:13:10.000 models: cache at ~/models/x\n"
                    "2026-10-16 11:13:11.000 sync: account [email] token=[removed] Password=[removed]\n"
                    "2026-10-16 11:13:12.000 [line removed: may contain text]\n"
                    "2026-10-16 11:13:13.000 engine: session [id]\n"
                    "2026-10-16 11:13:14.000 dictation: take started");
    // The log travels in its own key, never inside the diagnostics.
    EXPECT_FALSE(QString::fromStdString(j["diagnostics"].get<std::string>()).contains("Recent log"));
}

// A 200 alone isn't success: the body must be the expected JSON, so "<html>" fails. An ok body
// doesn't rescue a 500 either. 429 and 404 keep outcomes of their own, and a report accepted but
// not delivered counts as sent with delivered false.
TEST(IssueReportSending, AnswersAndTransportFailuresGiveTheirOutcomes) {
    struct Case {
        int status;
        QByteArray body;
        Outcome expected;
    };
    const Case cases[] = {
        {200, R"({"ok":true,"id":"abc","delivered":false})", Outcome::makeSent("abc", false)},
        {200, "<html>", Outcome::makeFailed()},
        {500, R"({"ok":true})", Outcome::makeFailed()},
        {429, "", Outcome::makeRateLimited()},
        {404, "", Outcome::makeRefused(404)},
    };
    LoopbackServer server;
    for (const Case& c : cases) {
        server.answer(c.status, c.body);
        const auto o = sendTo(server.url("/api/report"), samplePayload());
        ASSERT_TRUE(o) << c.status;
        EXPECT_EQ(*o, c.expected) << c.status << " " << IssueReport::describe(*o).toStdString();
    }
    // One request per case: no failure is retried behind the caller's back.
    EXPECT_EQ(server.exchanges().size(), std::size(cases));

    // A port nobody listens on: the connection is refused.
    QString closedUrl;
    {
        // Gets a port the system has just given out, then closes it at the end of the scope, so
        // the address is well formed but nobody answers.
        LoopbackServer gone;
        closedUrl = gone.url("/api/report");
    }
    const auto refused = sendTo(closedUrl, samplePayload());
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, Outcome::makeFailed());
}

TEST(IssueReportSending, EndpointIsTheConfiguredAddressOnly) {
    // An override that is present but unacceptable gives no endpoint at all; it doesn't fall back
    // to the built-in address, where a test's report could reach the real service.
    struct Case {
        bool release;
        std::optional<QString> overrideUrl;
        std::optional<QString> testHome;
        std::optional<QString> expected;
    };
    // Taken from the code instead of written out again. If there were none, value_or gives an
    // empty string and the https check below fails.
    const QString builtIn = IssueReport::endpointFor(true, std::nullopt, std::nullopt).value_or("");
    EXPECT_TRUE(builtIn.startsWith("https://")) << builtIn.toStdString();
    EXPECT_TRUE(builtIn.endsWith("/api/report"));
    // Plain http passes only for this machine, and the host is compared whole:
    // 127.0.0.1.example.net begins like loopback but is refused. Elsewhere https is required. An
    // empty override counts as unset.
    const Case cases[] = {
        {false, "http://127.0.0.1:8123/api/report", "/t", "http://127.0.0.1:8123/api/report"},
        {false, "http://localhost:9/api/report", std::nullopt, "http://localhost:9/api/report"},
        {false, "https://reports.example.net/api/report", "/t", "https://reports.example.net/api/report"},
        {false, "http://reports.example.net/api/report", "/t", std::nullopt},  // unencrypted off the machine
        {false, "http://127.0.0.1.example.net/api/report", "/t", std::nullopt},
        {false, "ftp://127.0.0.1/api/report", "/t", std::nullopt},
        {false, "not a url", "/t", std::nullopt},
        {false, std::nullopt, "/t", std::nullopt},             // a test run never reaches the service
        {true, "http://127.0.0.1:8123/api/report", std::nullopt, builtIn},  // release ignores the variable
        {false, "", std::nullopt, builtIn},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IssueReport::endpointFor(c.release, c.overrideUrl, c.testHome), c.expected)
            << c.overrideUrl.value_or("(none)").toStdString();
}

// The form against the same server: a failure, a slow send that is cancelled, a success.
class ReportForm : public ::testing::Test {
protected:
    // The answer and the address are in place before the form is shown, so none of its code can
    // see another endpoint.
    void SetUp() override {
        server.answer(200, kDelivered);
        qputenv("QUORLINE_REPORT_URL", server.url("/api/report").toUtf8());
        IssueReportWindow::show();
        w = IssueReportWindow::shared();
        ASSERT_NE(w, nullptr);
    }
    // Runs even when SetUp() stopped at its fatal check, hence the null test. The variable is
    // removed because this test's server, and with it the port, is about to go.
    void TearDown() override {
        if (w) w->close();
        IssueReportWindow::relocalize();
        qunsetenv("QUORLINE_REPORT_URL");
    }
    template <class T>
    T* find(const char* name) {
        // Looks a widget up by type and object name together. A renamed widget gives null, and the
        // tests use the result unchecked, so names in the form and here must change together.
        return w->findChild<T*>(QString::fromLatin1(name));
    }
    QString status() { return find<QLabel>("status")->text(); }

    // Made anew for each test, so exchanges() begins empty and its size counts this test's
    // requests only.
    LoopbackServer server;
    // Borrowed from the window's own shared instance; the fixture closes it but never deletes it.
    IssueReportWindow* w = nullptr;
};

TEST_F(ReportForm, FailedSendShowsRedTextAndTheEmailRoute) {
    auto* send = find<QPushButton>("sendButton");
    EXPECT_FALSE(send->isEnabled());
    // Blanks and line breaks alone don't count as a message.
    find<QPlainTextEdit>("messageView")->setPlainText("  \n ");
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(find<QPushButton>("copyButton")->isEnabled());
    find<QPlainTextEdit>("messageView")->setPlainText("It broke.");
    EXPECT_TRUE(send->isEnabled());

    // An address without a dot in its domain is turned down in the form, before any request is
    // made.
    find<QLineEdit>("replyField")->setText("lumo@example");
    send->click();
    EXPECT_EQ(status(), "That email address doesn't look right.");
    EXPECT_TRUE(server.exchanges().empty());
    // The reply address is optional, so an empty field lets the send go ahead.
    find<QLineEdit>("replyField")->clear();

    server.answer(500, "oops");
    send->click();
    // Sending has already begun when click() returns, so waiting for it to end can't pass too
    // early.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !w->isSending(); }, 10));
    EXPECT_EQ(status(), "Couldn't send the report. Check your connection and try again, or email it instead.");
    EXPECT_TRUE(find<QLabel>("status")->property("error").toBool());
    EXPECT_FALSE(find<QPushButton>("emailButton")->isHidden());
    EXPECT_EQ(find<QPlainTextEdit>("messageView")->toPlainText(), "It broke.");  // kept for a retry
    // Counts the failed send alone: the attempt with the bad address never reached the server.
    EXPECT_EQ(server.exchanges().size(), 1u);
}

TEST_F(ReportForm, SlowSendIsCancelledAndItsLateAnswerIgnored) {
    // The answer is held back for 1.5 s, which leaves time to cancel while the request is open.
    server.answer(200, R"({"ok":true,"id":"late"})", 1.5);
    find<QPlainTextEdit>("messageView")->setPlainText("Slow one.");
    find<QCheckBox>("logCheck")->setChecked(true);
    // Ticking the box shows the log in the preview, so the user sees it before sending, even
    // though the request carries it under a separate key.
    EXPECT_TRUE(find<QPlainTextEdit>("diagnosticsView")->toPlainText().contains("-- Recent log (redacted) --"));
    find<QPushButton>("sendButton")->click();
    EXPECT_TRUE(w->isSending());
    EXPECT_EQ(status(), "Sending…");
    EXPECT_FALSE(find<QProgressBar>("spinner")->isHidden());
    EXPECT_FALSE(find<QPushButton>("sendButton")->isEnabled());
    // Cancelling before the request had arrived would test less: here the server already has it
    // and owes an answer.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return server.exchanges().size() == 1u; }, 5));
    find<QPushButton>("sendButton")->click();  // nothing new while one is in flight

    find<QPushButton>("cancelButton")->click();
    // Checked without turning the loop, so cancelling has to take effect within the click.
    EXPECT_FALSE(w->isSending());
    EXPECT_FALSE(w->isVisible());
    // Longer than the 1.5 s delay, so an answer that was still listened to would show in the
    // checks after it.
    RunLoop::spin(2.0);  // the server's late answer would land here
    EXPECT_EQ(server.exchanges().size(), 1u);

    IssueReportWindow::show();
    // The reopened form starts empty. The log box is unticked too, so consent given for one report
    // doesn't carry over to the next.
    EXPECT_TRUE(find<QPlainTextEdit>("messageView")->toPlainText().isEmpty());
    EXPECT_FALSE(find<QCheckBox>("logCheck")->isChecked());
    EXPECT_TRUE(status().isEmpty());
}

TEST_F(ReportForm, SuccessfulSendEmptiesTheForm) {
    find<QPlainTextEdit>("messageView")->setPlainText("Works now?");
    find<QPushButton>("sendButton")->click();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !w->isSending(); }, 10));
    // Emptying the message after a success must not wipe this line, although an edit by the user
    // does, as the last check shows.
    EXPECT_EQ(status(), "Sent. We'll reply by email if you left an address.");
    EXPECT_TRUE(find<QPlainTextEdit>("messageView")->toPlainText().isEmpty());
    // The email route is offered after a failure, so a success leaves it hidden.
    EXPECT_TRUE(find<QPushButton>("emailButton")->isHidden());
    find<QPlainTextEdit>("messageView")->setPlainText("more");
    EXPECT_TRUE(status().isEmpty());
}

TEST_F(ReportForm, CopyAndEmailWithoutAMailApp) {
    // An empty name means no mail app, which makes the result independent of what the machine has
    // installed.
    IssueReportWindow::mailHandler = [] { return QString(); };
    find<QPlainTextEdit>("messageView")->setPlainText("Mail it.");
    find<QPushButton>("copyButton")->click();
    const QString copied = Pasteboard::general().string().value_or(QString());
    // The copied text opens with the recipient and the subject, so it can be pasted into an email
    // as it stands.
    EXPECT_TRUE(copied.startsWith("To: " + IssueReport::supportAddress() + "\nSubject: Quorline ")) << copied.toStdString();
    EXPECT_EQ(status(), "Copied. Paste it into an email to " + IssueReport::supportAddress() + ".");
    // New text, so that the clipboard check at the end can tell the email route's own copy from
    // the one made by the copy button.
    find<QPlainTextEdit>("messageView")->setPlainText("Mail it again.");
    EXPECT_TRUE(status().startsWith("Copied."));  // the confirmation stays while editing

    find<QPushButton>("emailButton")->click();  // hidden, but its action still runs the route
    EXPECT_TRUE(status().startsWith("No email app is set up on this computer. The report was copied instead"));
    EXPECT_TRUE(Pasteboard::general().string().value_or(QString()).contains("Mail it again."));
    // Copying and the email route work without the service, so neither may send a request.
    EXPECT_TRUE(server.exchanges().empty());
}

}  // namespace
