// The paste's borrowing of the real X11 clipboard: X11 pastes
// asynchronously, so the user's own clipboard comes back only once the
// target has fetched the take (here a late `xclip`), or at the bound when
// no target ever asks.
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
    ASSERT_TRUE(Paster::paste(QStringLiteral("Dictated take."), true, board, false, noKeys));
    // A busy target: it asks for the clipboard twice as late as the
    // half-second restore once came.
    RunLoop::spin(2 * Paster::restoreDelay);
    EXPECT_EQ(board.string(), QStringLiteral("Dictated take."));
    EXPECT_EQ(fetchAsAnotherClient(), QStringLiteral("Dictated take."));
    EXPECT_TRUE(desktop::waitUntil([&] { return board.string() == QStringLiteral("the user's own copy"); }, 3));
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
