// Pasting a take with a private clipboard and a recording key sink.
#include <gtest/gtest.h>

#include <QFile>

#include "core/Log.h"
#include "dictation/Paster.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/queues/RunLoop.h"
#include "platform/x11/SyntheticEventLedger.h"

namespace {

// One item in two formats, neither of them plain text, so a restore has to bring back raw bytes
// per format. The 10 is the 0x89 byte plus nine characters.
const PasteboardItem kImage{{{QStringLiteral("image/png"), QByteArray("\x89PNG-bytes", 10)},
                             {QStringLiteral("text/uri-list"), QByteArray("file:///tmp/a.png")}}};

// Reads the log afresh at each call, so a line written by the paste just before is seen. A log
// that can't be opened gives an empty string, and the contains() checks then fail.
QString logText() {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct Sink {
    std::vector<KeyEvent> events;
    // The returned function holds a pointer to this Sink, so the Sink must outlive every paste
    // that uses it. Events are appended, so several pastes add up in one list.
    Paster::PostEvents post() {
        return [this](const std::vector<KeyEvent>& e) { events.insert(events.end(), e.begin(), e.end()); };
    }
};

}  // namespace

TEST(Paster, RestoresEveryFormatOrAnEmptyClipboardAfterHalfASecond) {
    struct Case {
        const char* name;
        std::vector<PasteboardItem> before;
    } cases[] = {{"an image with a file link", {kImage}}, {"nothing", {}}};
    for (const Case& c : cases) {
        auto board = Pasteboard::makePrivate();
        if (!c.before.empty()) board->writeItems(c.before);
        Sink sink;
        EXPECT_TRUE(Paster::paste(QStringLiteral(" hello"), true, *board, false, sink.post())) << c.name;
        EXPECT_EQ(board->string(), QStringLiteral(" hello")) << c.name;
        // Still short of the half second, so the take must be there for the program that receives
        // the paste to read.
        RunLoop::spin(0.3);
        EXPECT_EQ(board->string(), QStringLiteral(" hello")) << c.name << ": restored too early";
        // Polls for up to one more second, so a late timer on a busy machine doesn't fail the
        // test. For the empty case the take itself has to be gone.
        RunLoop::spinUntil([&] { return board->items() == c.before; }, 1.0);
        EXPECT_EQ(board->items(), c.before) << c.name;
    }
}

TEST(Paster, KeepsTheTakeWhenAskedOrWhenSomethingNewerArrived) {
    auto kept = Pasteboard::makePrivate();
    kept->writeItems({kImage});
    Sink sink;
    Paster::paste(QStringLiteral("take"), true, *kept, true, sink.post());

    auto newer = Pasteboard::makePrivate();
    newer->writeItems({kImage});
    Paster::paste(QStringLiteral("take"), true, *newer, false, sink.post());
    // Lets the paste settle but stays before the restore is due, so the new text arrives while the
    // restore is still waiting.
    RunLoop::spin(0.1);
    newer->setString(QStringLiteral("copied by the user"));

    // Brings the total to 0.8 s, past the time at which either board would have been restored.
    RunLoop::spin(0.7);
    EXPECT_EQ(kept->string(), QStringLiteral("take"));
    EXPECT_EQ(newer->string(), QStringLiteral("copied by the user"));
}

TEST(Paster, UntrustedLeavesTheTakeOnTheClipboardAndPostsNothing) {
    auto board = Pasteboard::makePrivate();
    board->writeItems({kImage});
    Sink sink;
    EXPECT_FALSE(Paster::paste(QStringLiteral("take"), false, *board, false, sink.post()));
    EXPECT_TRUE(sink.events.empty());
    // Outlasts the restore delay: without a paste the user still needs the text, so no restore may
    // follow.
    RunLoop::spin(0.7);
    EXPECT_EQ(board->string(), QStringLiteral("take"));
    EXPECT_TRUE(logText().contains("paste: Accessibility NOT trusted — left text in clipboard, no Ctrl+V sent"));
}

TEST(Paster, PostsAMarkedPasteKeyPairAndLogsCharactersNotUnits) {
    auto board = Pasteboard::makePrivate();
    Sink sink;
    Paster::paste(QStringLiteral("한국어"), true, *board, true, sink.post());
    // Fatal on a wrong count, because the events are indexed next.
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0].type, KeyEvent::Type::keyDown);
    EXPECT_EQ(sink.events[1].type, KeyEvent::Type::keyUp);
    for (const KeyEvent& e : sink.events) {
        EXPECT_EQ(e.keyCode, 9);
        EXPECT_EQ(e.flags, EventFlags::control);
        EXPECT_EQ(e.userData, kOwnEventMarker);
    }
    EXPECT_TRUE(logText().contains("paste: sent Ctrl+V (3 chars)"));
    // A family emoji is one character of several code points.
    Paster::paste(QStringLiteral("👨‍👩‍👧"), true, *board, true, sink.post());
    // The emoji is three people and two joiners: 5 code points, 8 UTF-16 units, 1 character. The
    // Korean text has 3 units and 3 characters, so only this case tells the two counts apart.
    EXPECT_TRUE(logText().contains("paste: sent Ctrl+V (1 chars)"));
}
