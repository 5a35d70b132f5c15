// A hard-wrapped text (a mail, a licence: line breaks inside its sentences)
// read on a real desktop as the application reads it: Markdown parsed, the
// spoken text cut into sentences, the sentence wash mapped across the shown
// lines. Each sentence is washed whole over its lines, and Right moves on by
// one sentence, not by one line.
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "PanelReading.h"
#include "core/Constants.h"
#include "core/Markdown.h"
#include "core/Splitter.h"
#include "desktop/Desktop.h"
#include "engine/EngineTestSupport.h"
#include "platform/queues/RunLoop.h"
#include "reading/OverlayPanel.h"
#include "reading/Reader.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "support/TempDir.h"

namespace {

const QString& homeRoot() {
    static const TempDir folder(QStringLiteral("ql-wrapped-"));
    static const QString root = [] {
        const QString r = folder.path();
        QDir().mkpath(r + "/support");
        qputenv("QUORLINE_TEST_HOME", r.toLocal8Bit());
        qputenv("QUORLINE_TEST_PORT", QByteArray::number(enginetest::freePort()));
        qunsetenv("SDL_DISKAUDIODELAY");
        return r;
    }();
    return root;
}

// Every paragraph of `text` broken into lines of at most 72 columns.
QString hardWrapped(const QString& text) {
    QStringList paragraphs;
    for (const QString& paragraph : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        QString out, line;
        for (const QString& word : paragraph.split(' ', Qt::SkipEmptyParts)) {
            if (!line.isEmpty() && line.size() + 1 + word.size() > 72) {
                out += line + '\n';
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        paragraphs << out + line;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

class HardWrappedOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        homeRoot();
        TTSClient::setSetupAllowedInTestHome(true);
        std::atomic<int> ready{-1};
        std::thread t([&] { ready = Supervisor::shared().prepareReading() ? 1 : 0; });
        RunLoop::spinUntil([&] { return ready.load() >= 0; }, 180);
        t.join();
        ASSERT_EQ(ready.load(), 1) << "the speech engine did not become ready";
    }
    void TearDown() override {
        if (reader_) {
            reader_->onWord = nullptr;
            reader_->onSentence = nullptr;
            reader_->stop();
        }
        RunLoop::spin(0.1);
        if (const auto pid = TTSClient::enginePid(kSupportDir() + "/tts_server.pid")) ::kill(*pid, SIGTERM);
        QDir(homeRoot()).removeRecursively();
    }
    std::shared_ptr<Reader> reader_;
};

}  // namespace

TEST_F(HardWrappedOnDesktop, AFiveThousandWordTextWashesWholeSentencesAndRightMovesBySentence) {
    const QString text = hardWrapped(panelreading::trainStory(5000));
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
}
