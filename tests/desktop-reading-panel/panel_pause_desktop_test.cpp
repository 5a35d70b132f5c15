// A paused reading on a real desktop keeps the listener's place lit: paused
// in the quiet between two words, the panel shows the word the reading goes
// on with, painted on screen, and playing again goes on from there. The
// sentence's audio is made here (a tone with a quiet stretch), played through
// SDL's disk driver in real time. Kept as screenshots/panel-paused.png.
#include <QDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUuid>
#include <gtest/gtest.h>

#include "audio/AudioFixtures.h"
#include "core/Constants.h"
#include "core/Splitter.h"
#include "desktop/Desktop.h"
#include "desktop/Looks.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/panel/ReadingTextView.h"
#include "widgets/Paper.h"

namespace {

struct Home {
    QString root = QDir::tempPath() + "/ql-pause-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    Home() {
        QDir().mkpath(root);
        qputenv("QUORLINE_TEST_HOME", root.toLocal8Bit());
        // Real time: the clock passes through the quiet between the words.
        qunsetenv("SDL_DISKAUDIODELAY");
    }
    ~Home() { QDir(root).removeRecursively(); }
};

}  // namespace

TEST(PanelPauseOnDesktop, PausedBetweenTwoWordsThePanelShowsTheWordItGoesOnWith) {
    Home home;
    const QString text = QStringLiteral("Hello there, my friend. ");
    auto reader = Reader::make(Splitter::sentences(text), "af_heart", 1.0, {{"en-US", Provider::kokoro, "af_heart"}},
                               std::nullopt, true);
    ASSERT_EQ(reader->sentences().size(), 1u);
    Sentence& s = *reader->sentences()[0];
    s.audioPath = fixtures::writeToneWAV(home.root + "/s0.wav", 440, 24000, 2.4);
    // "Hello", then half a second of quiet before "there".
    const TextRange hello{0, 5}, there{6, 5};
    s.words = {Word{hello, 0.0, 0.4}, Word{there, 0.9, 1.3}, Word{{13, 2}, 1.3, 1.6}, Word{{16, 6}, 1.6, 2.2}};

    OverlayPanel panel;
    panel.setAppearance("light");
    bool litBefore = false, pausedInTheQuiet = false;
    reader->onSentence = [&panel](std::optional<TextRange> r) { panel.highlightSentence(r); };
    reader->onWord = [&](std::optional<TextRange> w) {
        panel.highlight(w);
        if (w) litBefore = true;
        // The first quiet after a lit word: the user pauses there.
        if (!w && litBefore && !pausedInTheQuiet && reader->isPlaying()) {
            pausedInTheQuiet = true;
            reader->togglePause();
        }
    };
    reader->onState = [&panel](bool playing) { panel.setPlaying(playing); };
    panel.setContent(text);
    panel.setFrame({120, 160, 760, 300});
    panel.showOnActiveSpace(false, false);
    ASSERT_TRUE(desktop::waitForWindow("Reading", 10));
    // The audio is there already: play it, as the play button does.
    reader->togglePause();

    ASSERT_TRUE(desktop::waitUntil([&] { return pausedInTheQuiet; }, 20)) << "the reading never reached the quiet";
    ASSERT_FALSE(reader->isPlaying());
    EXPECT_EQ(panel.highlighted(), std::optional<TextRange>(there)) << "the paused reading shows no word";
    // On screen: that word is painted in the highlight colour.
    const QImage shot = looks::asShown(&panel);
    ASSERT_FALSE(shot.isNull()) << "the screen never showed the paused panel";
    looks::keep(shot, QStringLiteral("panel-paused"));
    QRect lit;
    EXPECT_GT(desktop::countColour(shot, Paper::qcolor(kHighlightBG()), &lit), 50) << "no word painted while paused";
    QTextCursor c(panel.textView()->document());
    c.setPosition(there.location + 2);
    const QPoint at = panel.textView()->viewport()->mapTo(&panel, panel.textView()->cursorRect(c).center());
    EXPECT_TRUE(lit.contains(at)) << "the lit word is not \"there\"";

    // Playing again goes on with that word.
    reader->togglePause();
    ASSERT_TRUE(desktop::waitUntil([&] { return reader->isPlaying(); }, 5));
    ASSERT_TRUE(desktop::waitUntil([&] { return panel.highlighted() && panel.highlighted()->location >= 13; }, 10));
    reader->stop();
    reader->onWord = nullptr;
    reader->onSentence = nullptr;
    reader->onState = nullptr;
}
