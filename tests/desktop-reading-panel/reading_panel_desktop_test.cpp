// The reading panel on a real desktop: a Markdown text of several sentences
// read by the real speech engine (audio through SDL's disk driver, in real
// time) in a panel wired to a reader, as the application wires it. The word
// the voice is on is painted in the highlight colour inside its washed
// sentence and advances in order; pause, seeking by a click on a word, a
// speed change and stop act on the reading; and the panel never takes the
// keyboard focus from another program's window.
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "PanelReading.h"
#include "core/Constants.h"
#include "core/Markdown.h"
#include "core/MarkdownText.h"
#include "core/Splitter.h"
#include "desktop/Desktop.h"
#include "engine/EngineTestSupport.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/SentencePieces.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/panel/ReadingTextView.h"
#include "support/LongSentence.h"
#include "support/TempDir.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/Supervisor.h"
#include "widgets/BarButton.h"
#include "widgets/ChoiceButton.h"
#include "widgets/Paper.h"

namespace {

const QString& homeRoot() {
    static const TempDir folder(QStringLiteral("ql-panel-"));
    static const QString root = [] {
        const QString r = folder.path();
        QDir().mkpath(r + "/support");
        qputenv("QUORLINE_TEST_HOME", r.toLocal8Bit());
        qputenv("QUORLINE_TEST_PORT", QByteArray::number(enginetest::freePort()));
        // Real-time playback, so the screen can be looked at while it reads.
        qunsetenv("SDL_DISKAUDIODELAY");
        return r;
    }();
    return root;
}

class ReadingPanelOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        homeRoot();
        EngineProcess::setSetupAllowedInTestHome(true);
        std::atomic<int> ready{-1};
        std::thread t([&] { ready = Supervisor::shared().prepareReading() ? 1 : 0; });
        RunLoop::spinUntil([&] { return ready.load() >= 0; }, 180);
        t.join();
        ASSERT_EQ(ready.load(), 1) << "the speech engine did not become ready";
    }
    void TearDown() override {
        if (reader_) reader_->stop();
        RunLoop::spin(0.1);
        if (const auto pid = EngineProcess::enginePid(kSupportDir() + "/tts_server.pid")) ::kill(*pid, SIGTERM);
        QDir(homeRoot()).removeRecursively();
    }

    void wire(OverlayPanel& panel) {
        reader_->onWord = [&panel](std::optional<TextRange> w) {
            panel.highlight(w);
            if (w) words_.push_back(*w);
        };
        reader_->onSentence = [&panel](std::optional<TextRange> s) { panel.highlightSentence(s); };
        panel.onSpeed = [this](double s) { reader_->setSpeed(s); };
        panel.onClose = [this] { reader_->stop(); };
    }

    // The panel shown with the text and the reader started, as the application does.
    void startReading(OverlayPanel& panel, const QString& display, const QRect& frame) {
        wire(panel);
        panelreading::showAndStart(panel, *reader_, display, frame);
    }

    std::shared_ptr<Reader> reader_;
    static inline std::vector<TextRange> words_;
};

}  // namespace

TEST_F(ReadingPanelOnDesktop, HighlightsTheSpokenWordAndObeysTheBarWithoutTakingFocus) {
    desktop::HelperWindow other({"--title", "Notes"});
    const auto otherWindow = other.window();
    ASSERT_TRUE(otherWindow.has_value());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == otherWindow; }, 30));

    const QString markdown =
        "# A short note\n\nThe quick brown fox jumps over the lazy dog. "
        "A **second** sentence follows it here, slowly and clearly. "
        "Then a third sentence carries the reading along. And a fourth one ends the text.";
    const QString display = MarkdownText::clean(markdown);
    reader_ = Reader::make(display, "af_heart", 1.0, {{"en-US", Provider::kokoro, "af_heart"}}, std::nullopt, false);
    ASSERT_GE(reader_->sentences().size(), 4u);

    OverlayPanel panel;
    ASSERT_NO_FATAL_FAILURE(startReading(panel, display, {80, 200, 760, 300}));

    // The word lights up in the highlight colour, inside a washed sentence.
    const QColor green = Paper::qcolor(kHighlightBG());
    ASSERT_TRUE(desktop::waitUntil([&] { return words_.size() >= 3; }, 60)) << "no words were reported";
    // A word is lit (between two words, or two sentences, none is).
    ASSERT_TRUE(desktop::waitUntil([&] { return panel.highlighted().has_value(); }, 30));
    QRect firstBox;
    const QImage shot1 = panel.grab().toImage();
    shot1.save(homeRoot() + "/../ql-panel-reading-1.png");
    EXPECT_GT(desktop::countColour(shot1, green, &firstBox), 50) << "no word painted in the highlight colour";
    const auto paint = panel.highlightPaint();
    EXPECT_EQ(paint.background, kHighlightBG());
    EXPECT_EQ(paint.wash, ReadingHighlight::defaultHighlight().sentenceWash());

    // The highlighted word advances in order.
    const int firstAt = panel.highlighted() ? panel.highlighted()->location : 0;
    ASSERT_TRUE(
        desktop::waitUntil([&] { return panel.highlighted() && panel.highlighted()->location > firstAt + 20; }, 30));
    for (size_t i = 1; i < words_.size(); ++i) EXPECT_GE(words_[i].location, words_[i - 1].location) << i;
    QRect laterBox;
    const QImage shot2 = panel.grab().toImage();
    shot2.save(homeRoot() + "/../ql-panel-reading-2.png");
    EXPECT_GT(desktop::countColour(shot2, green, &laterBox), 50);
    EXPECT_NE(firstBox, laterBox) << "the highlight did not move on";

    // The panel never took the keyboard focus from the other program.
    EXPECT_EQ(desktop::activeWindow(), otherWindow);

    // Pause with the play button: no more words and no more audio.
    panel.playButton()->click();
    ASSERT_TRUE(desktop::waitUntil([&] { return !reader_->isPlaying(); }, 10));
    RunLoop::spin(0.5);  // the device's last buffer
    const size_t pausedAt = words_.size();
    const qint64 audioPaused = desktop::audioOutputBytes();
    RunLoop::spin(1.0);
    EXPECT_FALSE(reader_->isPlaying());
    EXPECT_EQ(words_.size(), pausedAt);
    EXPECT_LT(desktop::audioOutputBytes() - audioPaused, 48000) << "audio went on while paused";
    panel.playButton()->click();

    // Seek with a real click on a word of the last sentence.
    const int target = int(display.indexOf("fourth"));
    QTextCursor c(panel.textView()->document());
    c.setPosition(target + 2);
    panel.textView()->ensureCursorVisible();
    RunLoop::spin(0.2);
    const QRect r = panel.textView()->cursorRect(c);
    const QPoint p = panel.textView()->viewport()->mapToGlobal(r.center() - QPoint(4, 0));
    desktop::click(p.x(), p.y());
    ASSERT_TRUE(desktop::waitUntil([&] { return !words_.empty() && words_.back().location >= target - 1; }, 30))
        << "a click on a word did not seek there";

    // A speed picked in the bar reaches the reader.
    panel.speedPopup()->click();
    RunLoop::spin(0.5);
    panel.speedPopup()->pick(15);  // 2x
    RunLoop::spin(0.5);
    EXPECT_EQ(reader_->speed(), 2.0);

    // Escape-equivalent: dismissing stops the reading.
    panel.dismiss();
    EXPECT_TRUE(desktop::waitUntil([&] { return !reader_->isPlaying() && !panel.isVisible(); }))
        << "playing " << reader_->isPlaying() << ", shown " << panel.isVisible();
    // The panel goes with this scope; the reader outlives it.
    reader_->onWord = nullptr;
    reader_->onSentence = nullptr;
}

// The neural voice reads a text of 5,000 words: at its start, its middle and
// its end the word lit up is the one the voice is on, and it moves on in order.
// Screenshots: ql-panel-neural-{start,middle,end}-{1,2}.png beside the test home.
TEST_F(ReadingPanelOnDesktop, TheNeuralVoiceReadsAFiveThousandWordTextWithTheWordLitAsItIsSpoken) {
    if (!QFileInfo::exists(QStringLiteral("/opt/quorline/piper/voices/en_US-joe-medium.onnx")))
        GTEST_SKIP() << "the neural voice is not installed (scripts/setup)";
    const QString text = panelreading::trainStory(5000);
    const QString display = MarkdownText::clean(text);
    reader_ = Reader::make(display, "am_joe", 1.0, {{"en-US", Provider::kokoro, "am_joe"}}, std::nullopt, false);

    OverlayPanel panel;
    ASSERT_NO_FATAL_FAILURE(startReading(panel, display, {80, 120, 760, 420}));

    const QColor green = Paper::qcolor(kHighlightBG());
    struct Stop {
        const char* name;
        int at;  // where the reading is sent, in characters
    };
    for (const Stop& stop :
         {Stop{"start", 0}, Stop{"middle", int(display.size() / 2)}, Stop{"end", int(display.size()) - 1200}}) {
        SCOPED_TRACE(stop.name);
        if (stop.at > 0) reader_->seek(stop.at);
        words_.clear();
        ASSERT_TRUE(
            desktop::waitUntil([&] { return words_.size() >= 3 && words_.front().location >= stop.at - 60; }, 60))
            << "no words were reported";
        QRect before, after;
        for (int shot = 1; shot <= 2; ++shot) {
            if (shot == 2) {
                const int was = panel.highlighted() ? panel.highlighted()->location : 0;
                ASSERT_TRUE(desktop::waitUntil(
                    [&] { return panel.highlighted() && panel.highlighted()->location > was + 20; }, 30))
                    << "the highlight did not move on";
            }
            // Between two sentences no word is lit for a moment.
            ASSERT_TRUE(desktop::waitUntil([&] { return panel.highlighted().has_value(); }, 10)) << "no word lit";
            const TextRange lit = *panel.highlighted();
            const QImage image = panel.grab().toImage();
            image.save(homeRoot() + QStringLiteral("/../ql-panel-neural-%1-%2.png").arg(stop.name).arg(shot));
            EXPECT_GT(desktop::countColour(image, green, shot == 1 ? &before : &after), 50) << "no word painted lit";
            // The lit word is a whole word of the text where the reader says the voice is.
            EXPECT_EQ(lit.location, words_.back().location);
            const QString word = display.mid(lit.location, lit.length);
            EXPECT_FALSE(word.trimmed().isEmpty());
            EXPECT_TRUE(lit.location == 0 || !display[lit.location - 1].isLetter()) << word.toStdString();
        }
        EXPECT_NE(before, after);
        for (size_t i = 1; i < words_.size(); ++i) EXPECT_GE(words_[i].location, words_[i - 1].location) << i;
    }
    panel.dismiss();
    RunLoop::spin(0.3);
    reader_->onWord = nullptr;
    reader_->onSentence = nullptr;
}

// A hard-wrapped text (a mail, a licence: line breaks inside its sentences)
// read as the application reads it: Markdown parsed, the spoken text cut into
// sentences, the sentence wash mapped across the shown lines. Each sentence
// is washed whole over its lines, and Right moves on by one sentence, not by
// one line. Screenshots: ql-wrapped-sentence-{2,3,4}.png beside the test home.
TEST_F(ReadingPanelOnDesktop, AHardWrappedFiveThousandWordTextWashesWholeSentencesAndRightMovesBySentence) {
    const QString text = panelreading::hardWrapped(panelreading::trainStory(5000));
    ASSERT_GT(text.count('\n'), 400);
    const CleanedText content = Markdown::parse(text, true);
    reader_ = Reader::make(Splitter::sentences(content.spoken), "af_heart", 1.0,
                           {{"en-US", Provider::kokoro, "af_heart"}}, std::nullopt, false);
    // Each part is its heading sentence and five sentences of prose.
    const int parts = int(text.count(QStringLiteral("Part ")));
    ASSERT_EQ(int(reader_->sentences().size()), parts * 6);

    OverlayPanel panel;
    reader_->onWord = [&](std::optional<TextRange> w) { panel.highlight(w ? content.displayRange(*w) : std::nullopt); };
    reader_->onSentence = [&](std::optional<TextRange> s) {
        panel.highlightSentence(s ? content.displaySpan(*s) : std::nullopt);
    };
    panel.onNext = [&] { reader_->skip(1); };
    panel.setContent(content.display);
    panel.setFrame({80, 120, 760, 420});
    panel.showOnActiveSpace(false, false);
    const auto window = desktop::waitForWindow("Reading", 10);
    ASSERT_TRUE(window.has_value());
    reader_->start();
    panel.setPlaying(true);
    const QString shown = content.display.string();

    // The whole sentence is washed: its first and its last word, on another
    // shown line, and the line break between them.
    auto expectWashedWhole = [&](int index, const char* name) {
        SCOPED_TRACE(name);
        const SentencePtr& sentence = reader_->sentences()[size_t(index)];
        const QString body = sentence->text.trimmed();
        ASSERT_TRUE(body.contains('\n')) << "the sentence fits on one line: " << body.toStdString();
        const auto span = content.displaySpan({sentence->offset, int(body.size())});
        ASSERT_TRUE(span.has_value());
        const auto sentenceWash = ReadingHighlight::defaultHighlight().sentenceWash();
        ASSERT_TRUE(desktop::waitUntil([&] { return panel.highlightPaint(span->location).wash == sentenceWash; }, 60))
            << "the sentence was not washed";
        EXPECT_EQ(reader_->currentSentenceIndex(), index);
        for (const int at : {span->location, int(shown.indexOf('\n', span->location)), span->end() - 1})
            EXPECT_EQ(panel.highlightPaint(at).wash, sentenceWash) << at;
        // Nothing of the next sentence is.
        EXPECT_NE(panel.highlightPaint(span->end() + 2).wash, sentenceWash);
        desktop::screenshot(*window).save(homeRoot() + QStringLiteral("/../ql-wrapped-%1.png").arg(name));
    };
    // Sentence 1 is the first of prose: it runs over two shown lines.
    ASSERT_NO_FATAL_FAILURE(expectWashedWhole(1, "sentence-2"));

    // Right, pressed on the panel, goes to the next sentence, not the next line.
    desktop::activate(*window);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == window; }, 10));
    desktop::pressKey(QStringLiteral("Right"));
    ASSERT_NO_FATAL_FAILURE(expectWashedWhole(2, "sentence-3"));
    desktop::pressKey(QStringLiteral("Right"));
    ASSERT_NO_FATAL_FAILURE(expectWashedWhole(3, "sentence-4"));

    panel.dismiss();
    RunLoop::spin(0.3);
    reader_->onWord = nullptr;
    reader_->onSentence = nullptr;
}

// A sentence too long for the engine to make at once is made in pieces, but
// in the panel it is one sentence: washed whole while a piece of it plays,
// Next from inside it goes to the sentence after it, Previous from there to
// its start, and Previous from inside it to the sentence before it.
// Screenshot: ql-panel-long-sentence.png beside the test home.
TEST_F(ReadingPanelOnDesktop, ALongSentenceIsWashedWholeAndPreviousAndNextMoveByWholeSentences) {
    const QString longer = readingtest::longSentence();
    ASSERT_GT(SentencePieces::cut({std::make_shared<Sentence>(longer, 0)}).size(), 3u) << "not made in pieces";
    const QString first = QStringLiteral("A short sentence opens the text.");
    const QString after = QStringLiteral("A short sentence follows it.");
    const QString display = first + ' ' + longer + ' ' + after + QStringLiteral(" And one more ends the text.");
    const int longAt = int(first.size()) + 1;
    const int longEnd = longAt + int(longer.size());
    const int afterAt = longEnd + 1;
    reader_ = Reader::make(display, "af_heart", 1.0, {{"en-US", Provider::kokoro, "af_heart"}}, std::nullopt, false);
    ASSERT_EQ(reader_->sentences().size(), 4u);

    OverlayPanel panel;
    wire(panel);
    // Each sentence the reader starts, and how many words were lit before it.
    std::vector<std::pair<TextRange, size_t>> started;
    reader_->onSentence = [&](std::optional<TextRange> s) {
        panel.highlightSentence(s);
        if (s) started.emplace_back(*s, words_.size());
    };
    // As the application's previous and next buttons do.
    panel.onPrev = [this] { reader_->skip(-1); };
    panel.onNext = [this] { reader_->skip(1); };
    words_.clear();
    ASSERT_NO_FATAL_FAILURE(panelreading::showAndStart(panel, *reader_, display, {60, 80, 1000, 520}));
    const auto window = desktop::waitForWindow("Reading", 10);
    ASSERT_TRUE(window.has_value());

    // A real click on a word well inside the long sentence, past its first pieces.
    const int inside = int(display.indexOf(QStringLiteral("small lights"))) + 2;
    auto clickInside = [&] {
        QTextCursor c(panel.textView()->document());
        c.setPosition(inside);
        const QRect r = panel.textView()->cursorRect(c);
        const QPoint p = panel.textView()->viewport()->mapToGlobal(r.center() - QPoint(4, 0));
        desktop::click(p.x(), p.y());
        return desktop::waitUntil(
            [&] { return !words_.empty() && words_.back().location >= inside - 2 && words_.back().location < longEnd; },
            120);
    };
    // The sentence that starts after a click on `button`, and the first word lit in it.
    struct Start {
        std::optional<TextRange> sentence, word;
    };
    auto startedBy = [&](BarButton* button) {
        const size_t before = started.size();
        desktop::clickOn(button);
        Start out;
        if (!desktop::waitUntil([&] { return started.size() > before; }, 60)) return out;
        const size_t litBefore = started[before].second;
        out.sentence = started[before].first;
        if (desktop::waitUntil([&] { return words_.size() > litBefore; }, 60)) out.word = words_[litBefore];
        return out;
    };
    const auto wash = ReadingHighlight::defaultHighlight().sentenceWash();
    // Washed at its ends and its middle (where the lit word is not painted
    // over the wash), and not outside it.
    auto washedWhole = [&](int from, int to) {
        int checked = 0;
        for (const int at : {from, from + 6, (from + to) / 2, (from + to) / 2 + 6, to - 6, to - 1}) {
            if (panel.highlighted() && panel.highlighted()->contains(at)) continue;
            if (panel.highlightPaint(at).wash != wash) return false;
            ++checked;
        }
        return checked >= 4 && panel.highlightPaint(to + 2).wash != wash &&
               (from < 2 || panel.highlightPaint(from - 2).wash != wash);
    };
    // The word lit first after a jump to a sentence: one of its first two
    // (a very short first word may pass unlit).
    auto opens = [&](const TextRange& word, int sentence) {
        return word.location >= sentence && display.mid(sentence, word.location - sentence).count(' ') <= 1;
    };

    ASSERT_TRUE(clickInside()) << "a click inside the long sentence did not seek there";
    EXPECT_TRUE(washedWhole(longAt, longEnd)) << "the long sentence is not washed whole";
    EXPECT_EQ(reader_->currentSentenceIndex(), 1);
    desktop::screenshot(*window).save(homeRoot() + "/../ql-panel-long-sentence.png");

    // Next: the sentence after the long one, from its first word.
    const Start next = startedBy(panel.bar()->nextButton());
    ASSERT_TRUE(next.sentence && next.word) << "Next started nothing";
    EXPECT_EQ(next.sentence->location, afterAt) << "Next went to " << next.sentence->location;
    EXPECT_TRUE(opens(*next.word, afterAt)) << next.word->location;
    EXPECT_EQ(reader_->currentSentenceIndex(), 2);

    // Previous: back to the long sentence's start, washed whole.
    const Start previous = startedBy(panel.bar()->prevButton());
    ASSERT_TRUE(previous.sentence && previous.word) << "Previous started nothing";
    EXPECT_EQ(previous.sentence->location, longAt) << "Previous went to " << previous.sentence->location;
    EXPECT_GE(previous.sentence->end(), longEnd);
    EXPECT_TRUE(opens(*previous.word, longAt)) << previous.word->location;
    EXPECT_TRUE(washedWhole(longAt, longEnd));

    // Previous from inside the long sentence: the sentence before it.
    ASSERT_TRUE(clickInside());
    const Start before = startedBy(panel.bar()->prevButton());
    ASSERT_TRUE(before.sentence && before.word) << "Previous started nothing";
    EXPECT_EQ(before.sentence->location, 0) << "Previous went to " << before.sentence->location;
    EXPECT_TRUE(opens(*before.word, 0)) << before.word->location;

    panel.dismiss();
    RunLoop::spin(0.3);
    reader_->onWord = nullptr;
    reader_->onSentence = nullptr;
}
