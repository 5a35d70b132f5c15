// A Korean and a German reading on a real desktop, read by the engine's own
// voices: the speech model here aligns English only, so the words come from
// the engine's words file, and the highlight moves word by word with one
// synthesis per sentence (the engine's log counts the requests).
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <set>

#include "core/Constants.h"
#include "desktop/Desktop.h"
#include "engine/EngineTestSupport.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/panel/OverlayPanel.h"
#include "support/ReadingEngineHome.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "widgets/Paper.h"

namespace {

const QString& homeRoot() {
    static const QString& root = [] {
        const QString& r = readingtest::homeRoot(QStringLiteral("ql-languages-"));
        qunsetenv("SDL_DISKAUDIODELAY");  // real time, so the screen can be looked at
        return std::cref(r);
    }();
    return root;
}

// Requests the engine took so far ("speaking N characters with ..." lines).
int engineRequests() {
    QFile log(kSupportDir() + "/tts.log");
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(log.readAll().count("speaking "));
}

struct Case {
    const char* name;
    const char* code;
    const char* voice;
    QString text;
};

class ReadingLanguagesOnDesktop : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        homeRoot();
        ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
    }
    void TearDown() override {
        if (reader_) reader_->stop();
        RunLoop::spin(0.1);
        readingtest::stopEngine();
        QDir(homeRoot()).removeRecursively();
    }
    std::shared_ptr<Reader> reader_;
};

const Case kCases[] = {
    {"korean", "ko-KR", "st_ko_F1",
     QString::fromUtf8("안녕하세요 민지 씨. 오늘은 날씨가 정말 좋네요. 우리 같이 공원에 갈까요?")},
    {"german", "de-DE", "st_de_M2",
     QString::fromUtf8(
         "Guten Morgen, liebe Minji. Heute scheint die Sonne über der Stadt. Wollen wir zusammen spazieren gehen?")},
};

}  // namespace

TEST_P(ReadingLanguagesOnDesktop, TheHighlightMovesWordByWordWithOneSynthesisPerSentence) {
    const Case& c = kCases[GetParam()];
    ASSERT_FALSE(Supervisor::shared().whisper().decodableLanguages().contains(QString(c.code).left(2)))
        << "this case is for a language the speech model cannot align";
    reader_ = Reader::make(c.text, c.voice, 1.0, {{c.code, Provider::supertonic, c.voice}}, std::nullopt, false);
    const size_t sentences = reader_->sentences().size();
    ASSERT_EQ(sentences, 3u);

    OverlayPanel panel;
    std::vector<TextRange> lit;
    int shots = 0;
    const QString shotBase = QDir::tempPath() + "/ql-reading-" + c.name + "-";
    reader_->onWord = [&](std::optional<TextRange> w) {
        panel.highlight(w);
        if (!w || (!lit.empty() && lit.back() == *w)) return;
        lit.push_back(*w);
        // A picture of every third word, for looking at.
        if (lit.size() % 3 == 1) {
            RunLoop::spin(0.02);
            panel.grab().toImage().save(shotBase + QString::number(++shots) + ".png");
        }
    };
    reader_->onSentence = [&](std::optional<TextRange> s) { panel.highlightSentence(s); };
    bool finished = false;
    reader_->onFinish = [&] { finished = true; };
    panel.setContent(c.text);
    panel.setFrame({80, 200, 760, 260});
    panel.showOnActiveSpace(false, false);
    ASSERT_TRUE(desktop::waitForWindow("Reading", 10) || desktop::waitForWindow("Quorline", 10));

    const int before = engineRequests();
    reader_->start();
    panel.setPlaying(true);
    ASSERT_TRUE(desktop::waitUntil([&] { return finished; }, 120)) << "the reading did not end";

    // Every word was lit on its own, in reading order.
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    std::vector<TextRange> words;
    for (auto it = word.globalMatch(c.text); it.hasNext();) {
        const auto m = it.next();
        words.push_back({static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength())});
    }
    std::vector<TextRange> distinct;
    for (const TextRange& r : lit)
        if (distinct.empty() || !(distinct.back() == r)) distinct.push_back(r);
    EXPECT_EQ(distinct.size(), words.size());
    for (size_t i = 0; i < distinct.size() && i < words.size(); ++i)
        EXPECT_EQ(c.text.mid(distinct[i].location, distinct[i].length), c.text.mid(words[i].location, words[i].length))
            << i;
    for (size_t i = 1; i < lit.size(); ++i) EXPECT_GT(lit[i].location, lit[i - 1].location) << i;
    // One synthesis per sentence: no second take for want of an alignment.
    EXPECT_EQ(engineRequests() - before, static_cast<int>(sentences));
    EXPECT_GE(shots, 3);
    reader_->onWord = nullptr;
    reader_->onSentence = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Languages, ReadingLanguagesOnDesktop, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kCases[info.param].name);
                         });
