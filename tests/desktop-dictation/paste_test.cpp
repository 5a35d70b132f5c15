// The paste's borrowing of the real X11 clipboard: X11 pastes
// asynchronously, so the user's own clipboard comes back only once the
// target has fetched the take (here a late `xclip`), or at the bound when
// no target ever asks. Where a test fetches the take itself, the restore's
// clock is the test's: starting `xclip` on a busy machine takes its own time.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include "desktop/Desktop.h"
#include "dictation/Paster.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/queues/RunLoop.h"

namespace {

const Paster::PostEvents noKeys = [](const std::vector<KeyEvent>&) {};

// What another client reads from the clipboard now, the event loop running
// meanwhile so this process can answer as the selection's owner.
QString fetchAsAnotherClient() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    if (!xclip.waitForStarted()) return QStringLiteral("(no xclip)");
    desktop::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// The restore's clock, moved by the test alone.
struct HeldClock {
    double now = 0;
    HeldClock() {
        Paster::clockForTests = [this] { return now; };
    }
    ~HeldClock() { Paster::clockForTests = nullptr; }
};

void ownClipboardWith(const QString& text) {
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    board.setString(text);
    ASSERT_EQ(fetchAsAnotherClient(), text);
}

}  // namespace

TEST(DesktopPaste, AClipboardFetchedLateStillGivesTheTakeAndThenTheUsersCopy) {
    Pasteboard& board = Pasteboard::general();
    ownClipboardWith(QStringLiteral("the user's own copy"));
    HeldClock clock;
    ASSERT_TRUE(Paster::paste(QStringLiteral("Dictated take."), true, board, false, noKeys));
    // A busy target: it asks for the clipboard twice as late as the
    // half-second restore once came (the restore looks at least once meanwhile).
    clock.now = 2 * Paster::restoreDelay;
    RunLoop::spin(2 * Paster::restoreDelay);
    EXPECT_EQ(board.string(), QStringLiteral("Dictated take."));
    EXPECT_EQ(fetchAsAnotherClient(), QStringLiteral("Dictated take."));
    EXPECT_TRUE(desktop::waitUntil([&] { return board.string() == QStringLiteral("the user's own copy"); }, 30));
    EXPECT_EQ(fetchAsAnotherClient(), QStringLiteral("the user's own copy"));
}

TEST(DesktopPaste, WithoutAnyFetchTheClipboardComesBackAtTheBound) {
    Pasteboard& board = Pasteboard::general();
    ownClipboardWith(QStringLiteral("kept safe"));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(Paster::paste(QStringLiteral("Nobody asked."), true, board, false, noKeys));
    ASSERT_TRUE(desktop::waitUntil([&] { return board.string() == QStringLiteral("kept safe"); },
                                   Paster::restoreBound + 3));
    EXPECT_GE(timer.elapsed(), qint64(Paster::restoreBound * 1000) - 100);
}

// Clipboard managers read every copy; some also take the clipboard over
// after each one, offering the same text. Neither makes anything newer: the
// user's copy still comes back after the take.
TEST(DesktopPaste, UnderAClipboardManagerTheUsersCopyStillComesBack) {
    // Takes ownership of every new clipboard text, as such a manager does.
    const QString reoffering = QStringLiteral(
        "last=''\n"
        "while :; do\n"
        "  now=$(xclip -o -selection clipboard 2>/dev/null)\n"
        "  if [ -n \"$now\" ] && [ \"$now\" != \"$last\" ]; then\n"
        "    last=$now\n"
        "    printf '%s' \"$now\" | xclip -i -selection clipboard -quiet >/dev/null 2>&1 &\n"
        "  fi\n"
        "  sleep 0.1\n"
        "done\n");
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        bool takesOver;
    } cases[] = {
        {"parcellite, keeping a history", QStringLiteral("parcellite"), {QStringLiteral("-n")}, false},
        {"a manager that takes every copy over", QStringLiteral("/bin/sh"), {QStringLiteral("-c"), reoffering}, true},
    };
    Pasteboard& board = Pasteboard::general();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess manager;
        manager.start(c.program, c.arguments);
        ASSERT_TRUE(manager.waitForStarted(5000));
        // The manager is at work once it has read a copy (and taken it over).
        const long fetches = board.fetchCount();
        board.clearContents();
        board.setString(QStringLiteral("the user's own copy"));
        const long copied = board.changeCount();
        ASSERT_TRUE(desktop::waitUntil(
            [&] { return board.fetchCount() > fetches && (!c.takesOver || board.changeCount() != copied); }, 20));
        ASSERT_EQ(fetchAsAnotherClient(), QStringLiteral("the user's own copy"));

        // The take stays on the clipboard until the test has fetched it.
        HeldClock clock;
        ASSERT_TRUE(Paster::paste(QStringLiteral("Dictated take."), true, board, false, noKeys));
        const long pasted = board.changeCount();
        if (c.takesOver) {
            ASSERT_TRUE(desktop::waitUntil([&] { return board.changeCount() != pasted; }, 10));
        }
        EXPECT_EQ(fetchAsAnotherClient(), QStringLiteral("Dictated take."));
        clock.now = Paster::restoreBound;
        EXPECT_TRUE(desktop::waitUntil([&] { return board.string() == QStringLiteral("the user's own copy"); }, 30));
        EXPECT_EQ(fetchAsAnotherClient(), QStringLiteral("the user's own copy"));
        manager.kill();
        manager.waitForFinished(5000);
    }
}
