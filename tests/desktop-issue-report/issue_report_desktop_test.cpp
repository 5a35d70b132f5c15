// The report form on a real desktop: opened, a description typed with real
// keys, sent with a real click to a report service of the test's own, and
// the success shown.
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/Desktop.h"
#include "platform/queues/RunLoop.h"
#include "shell/IssueReportWindow.h"
#include "support/LoopbackServer.h"
#include "support/TestHome.h"

namespace {

[[maybe_unused]] auto* home = testhome::registerHome("quorline-issue-report-desktop-");

void clickOn(QWidget* w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    desktop::click(p.x(), p.y());
}

TEST(IssueReportOnDesktop, TypedReportIsSentAndTheFormSaysSo) {
    LoopbackServer server;
    server.answer(200, R"({"ok":true,"id":"r-1","delivered":true})");
    qputenv("QUORLINE_REPORT_URL", server.url("/api/report").toUtf8());
    IssueReportWindow::show();
    IssueReportWindow* w = IssueReportWindow::shared();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(desktop::waitForWindow("Report an Issue")) << "the form never appeared";
    auto* message = w->findChild<QPlainTextEdit*>("messageView");
    auto* send = w->findChild<QPushButton*>("sendButton");
    auto* status = w->findChild<QLabel*>("status");
    ASSERT_TRUE(message && send && status);
    EXPECT_FALSE(send->isEnabled());

    // The window manager places and activates the form after it is mapped;
    // a click before that lands where the form no longer is.
    ASSERT_TRUE(desktop::waitUntil([&] { return w->isActiveWindow() && message->hasFocus(); }))
        << "the form never took the keyboard";
    clickOn(message);
    desktop::typeText("Dictation stopped after the update.");
    ASSERT_TRUE(desktop::waitUntil([&] { return message->toPlainText() == "Dictation stopped after the update."; }))
        << message->toPlainText().toStdString();
    EXPECT_TRUE(send->isEnabled());
    clickOn(send);

    ASSERT_TRUE(desktop::waitUntil([&] { return status->text().startsWith("Sent."); }, 15))
        << status->text().toStdString();
    EXPECT_TRUE(message->toPlainText().isEmpty());
    const auto got = server.exchanges();
    ASSERT_EQ(got.size(), 1u);
    const auto j =
        nlohmann::json::parse(got[0].body.constData(), got[0].body.constData() + got[0].body.size(), nullptr, false);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["message"], "Dictation stopped after the update.");
    EXPECT_EQ(j["topic"], "dictation");

    RunLoop::spin(0.3);  // let the reset form repaint
    const QImage shot = desktop::screenshot(w->winId());
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath("screenshots");
    EXPECT_TRUE(shot.save("screenshots/issue-report-sent.png"));
    w->close();
    qunsetenv("QUORLINE_REPORT_URL");
}

}  // namespace
