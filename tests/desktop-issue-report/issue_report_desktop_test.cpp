// The report form on a real desktop: opened, a description typed with real
// keys, sent with a real click to a report service of the test's own, and
// the success shown.
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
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

// With two displays the form opens centred on the one the pointer is on, not
// where the window manager puts a new window (under the tray), and not
// simply on the primary one. Screenshot: ql-issue-report-placed.png.
TEST(IssueReportOnDesktop, OpensCentredOnThePointersDisplay) {
    QScreen* other = desktop::splitAndTakeTheSecondDisplay();
    ASSERT_TRUE(other) << "no second display (RandR monitors)";
    desktop::movePointer(other->geometry().center().x(), other->geometry().top() + 40);
    ASSERT_TRUE(desktop::waitUntil([&] { return QGuiApplication::screenAt(QCursor::pos()) == other; }, 5));
    IssueReportWindow::show();
    IssueReportWindow* w = IssueReportWindow::shared();
    ASSERT_NE(w, nullptr);
    const auto window = desktop::waitForWindow("Report an Issue");
    ASSERT_TRUE(window);
    std::optional<desktop::Geometry> g;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(g = desktop::windowGeometry(*window)); }, 5));
    const QRect area = other->availableGeometry();
    const QPoint centre(g->x + g->width / 2, g->y + g->height / 2);
    EXPECT_EQ(QGuiApplication::screenAt(centre), other) << "not on the pointer's display";
    // Centred, give or take the window manager's frame.
    EXPECT_LE(std::abs(centre.x() - area.center().x()), 40) << centre.x();
    EXPECT_LE(std::abs(centre.y() - area.center().y()), 40) << centre.y();
    EXPECT_TRUE(area.contains(QRect(g->x, g->y, g->width, g->height))) << "the form runs off its display";
    desktop::screenshot().save(QDir::tempPath() + "/ql-issue-report-placed.png");
    w->close();
}

// Just after the displays change, the work area the window manager announced
// can miss the pointer's display altogether: the form opens on that display
// all the same, all of it there, not about the desktop's corner.
TEST(IssueReportOnDesktop, OpensOnThePointersDisplayWhileTheWorkAreaMissesIt) {
    QScreen* other = desktop::splitAndTakeTheSecondDisplay();
    ASSERT_TRUE(other) << "no second display (RandR monitors)";
    const std::vector<QRect> announced = desktop::workAreas();
    ASSERT_FALSE(announced.empty()) << "the window manager announces no work area";
    struct Restore {
        std::vector<QRect> areas;
        ~Restore() { desktop::setWorkAreas(areas); }
    } restore{announced};
    // Announced again until the toolkit has it: the window manager may still
    // be announcing the split desktop's own.
    const std::vector<QRect> missing(announced.size(), QGuiApplication::primaryScreen()->geometry());
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            desktop::setWorkAreas(missing);
            return other->availableGeometry().isEmpty();
        },
        5))
        << "the toolkit still sees room on the second display";
    desktop::movePointer(other->geometry().center().x(), other->geometry().top() + 40);
    ASSERT_TRUE(desktop::waitUntil([&] { return QGuiApplication::screenAt(QCursor::pos()) == other; }, 5));
    IssueReportWindow::show();
    const auto window = desktop::waitForWindow("Report an Issue");
    ASSERT_TRUE(window);
    std::optional<desktop::Geometry> g;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(g = desktop::windowGeometry(*window)); }, 5));
    const QRect placed(g->x, g->y, g->width, g->height);
    EXPECT_TRUE(other->geometry().contains(placed))
        << "at " << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    IssueReportWindow::shared()->close();
}
